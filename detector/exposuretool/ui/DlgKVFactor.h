#pragma once
// The "Factor" page: one per-kV table of the exposure control at a time, kept in step with
// "BaseFunctions.db", edited in place, and exchanged with the detector.
#include <QWidget>
#include <array>
#include <memory>
#include <mutex>

#include "exposuretool/FactorExchange.h"
#include "exposuretool/KVFactorTable.h"
#include "exposuretool/ServiceToolApp.h"

namespace Ui {
class CDlgKVFactor;
}
class QLineEdit;

namespace exposuretool {

class CDlgKVFactor : public QWidget {
    Q_OBJECT
public:
    explicit CDlgKVFactor(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CDlgKVFactor() override;

    // The main window's "Factor" button, before the page shows.
    void PageShown();
    // The user left the page for the connection or the diagnosis page.
    void Reset();
    // From the SDK thread: event 4 of the request command, and the answers (event 2019).
    void OnSdkEvent(int event, int command, int length, const void *data);
    void OnRequestData(int code, const uint8_t *data, int length);
    // The answer of a code, on the GUI thread.
    void Apply(int code);

    const KVFactorTable &Table() const { return table_; }
    QLineEdit *CellEditor() const { return editor_; }
    // Starts editing a cell as a double click does.
    void EditCell(int row, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Status(const std::string &text);
    void Log(const std::string &line);
    std::string WorkFolder() const;
    int ConnectionKind() const;
    void ChooseParameter(int index);
    void ChooseLink(int index);
    void RebuildLinks();
    void RebuildColumns();
    void ShowList();
    void ShowCorrectionGroup(bool show);
    void CommitEditor();
    void Query();
    void Setting();
    void SettingFactory();
    void Add();
    void Delete();

    CServiceToolApp &app_;
    std::unique_ptr<Ui::CDlgKVFactor> ui_;
    QLineEdit *editor_ = nullptr;
    KVFactorTable table_;
    bool authorityChecked_ = false;
    int editRow_ = -1, editColumn_ = -1, clickedRow_ = -1;
    // Answer stores, written on the SDK thread.
    std::mutex storeMutex_;
    CorrectionTable correctionStore_;
    std::array<uint16_t, kLevels> grayStore_{};
    std::array<float, kLevels> floatStore_{};
    FactoryTable factoryStore_;
};

}  // namespace exposuretool
