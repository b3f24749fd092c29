/*
 * Shows and edits per-KV tables of thresholds and factors, and exchanges them with the detector.
 * The chosen parameter and link type give a kind, which decides the table loaded, the request a
 * query sends and the plan a download follows. Rows live in table_, and the list widget is redrawn
 * from them by ShowList. Answers are parsed into stores under storeMutex_ in OnRequestData, then a
 * queued Apply copies them into table_ on the widget's thread. PageShown must open the database
 * before the edit and download buttons become usable.
 */
#include "DlgKVFactor.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTableWidget>

#include "ExposureStyle.h"
#include "exposuretool/TreviRequests.h"
#include "fpd/Log.h"
#include "ui_DlgKVFactor.h"

namespace exposuretool {

namespace {

constexpr int kAttrWorkDir = 5001;
constexpr int kAttrAuthority = 5011;
constexpr int kAttrConnectionKind = 2124;
constexpr int kAttrKvLow = 5702, kAttrKvHigh = 5703, kAttrKvCorrMode = 5707;
// Tested as a single bit, while kFullAuthority must equal the whole value. 0x7FFFFFFF contains
// 0x4000, so full authority passes both tests.
constexpr int kFactoryConfig = 0x4000;
constexpr int kFullAuthority = 0x7FFFFFFF;

QString Text(const std::string &s) { return QString::fromStdString(s); }

}  // namespace

CDlgKVFactor::CDlgKVFactor(CServiceToolApp &app, QWidget *parent)
    : QWidget(parent), app_(app), ui_(std::make_unique<Ui::CDlgKVFactor>()) {
    ui_->setupUi(this);
    QTableWidget *list = ui_->idc_1047;
    list->verticalHeader()->hide();
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The editor is a child of the viewport because visualItemRect gives viewport coordinates;
    // with the table as parent it would sit off by the header height.
    editor_ = new QLineEdit(list->viewport());
    editor_->setObjectName(QStringLiteral("idc_1054"));
    editor_->hide();
    editor_->installEventFilter(this);

    // Disabled until PageShown has opened the database.
    for (QWidget *w : {ui_->idc_1049, ui_->idc_1052, ui_->idc_1057}) w->setEnabled(false);
    ui_->idc_1053->setEnabled(false);
    ui_->idc_1075->addItems({QStringLiteral("Threshold Gray"), QStringLiteral("Threshold Dose"),
                             QStringLiteral("Correction Factor")});
    // Filling an empty combo box selects its first item. Setting -1 undoes that, and since the
    // signal is connected further down, no table is loaded yet.
    ui_->idc_1075->setCurrentIndex(-1);
    for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1053), static_cast<QWidget *>(ui_->idc_1109),
                       static_cast<QWidget *>(ui_->idc_1049), static_cast<QWidget *>(ui_->idc_1052),
                       static_cast<QWidget *>(ui_->idc_1164)})
        w->hide();
    ShowCorrectionGroup(false);

    connect(ui_->idc_1075, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDlgKVFactor::ChooseParameter);
    connect(ui_->idc_1171, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDlgKVFactor::ChooseLink);
    // Remembers the row for Delete and copies its KV text, column 1, into the input field. The
    // bounds check covers a list that has more rows than the table's texts.
    connect(list, &QTableWidget::cellClicked, this, [this](int row, int) {
        clickedRow_ = row;
        if (row >= 0 && row < int(table_.RowTexts().size())) ui_->idc_1053->setText(Text(table_.RowTexts()[size_t(row)][1]));
    });
    connect(list, &QTableWidget::cellDoubleClicked, this, &CDlgKVFactor::EditCell);
    connect(ui_->idc_1049, &QPushButton::clicked, this, &CDlgKVFactor::Add);
    connect(ui_->idc_1052, &QPushButton::clicked, this, &CDlgKVFactor::Delete);
    connect(ui_->idc_1107, &QPushButton::clicked, this, [this] {
        const std::string text = table_.Cover();
        if (!text.empty()) Status(text);
    });
    connect(ui_->idc_1162, &QPushButton::clicked, this, [this] {
        const std::string text = table_.Backup();
        if (!text.empty()) Status(text);
    });
    // Acts on the correction table, parameter 3, with a database present. Clearing the rows first
    // means the list is refilled entirely from what Recovery leaves in table_.
    connect(ui_->idc_1163, &QPushButton::clicked, this, [this] {
        if (!table_.HasDatabase() || table_.parameter != 3) return;
        RebuildColumns();
        const std::string text = table_.Recovery();
        ShowList();
        Status(text);
    });
    connect(ui_->idc_1106, &QPushButton::clicked, this, &CDlgKVFactor::Query);
    connect(ui_->idc_1057, &QPushButton::clicked, this, &CDlgKVFactor::Setting);
    connect(ui_->idc_1164, &QPushButton::clicked, this, &CDlgKVFactor::SettingFactory);
}

CDlgKVFactor::~CDlgKVFactor() = default;

// The text is stored before the message is posted, so whoever handles kMsgStatus finds the new
// text.
void CDlgKVFactor::Status(const std::string &text) {
    app_.SetStatus(text);
    app_.Post(kMsgStatus);
}

void CDlgKVFactor::Log(const std::string &line) {
    if (app_.log) app_.log->debug(u"%s", line);
}

std::string CDlgKVFactor::WorkFolder() const { return app_.binding ? app_.binding->GetAttrText(kAttrWorkDir) : std::string(); }

// Gives 0 without a binding, which the link choices below treat as not cable.
int CDlgKVFactor::ConnectionKind() const { return app_.binding ? app_.binding->GetAttrInt(kAttrConnectionKind) : 0; }

// Empties the link list at each show; RebuildLinks fills it again once a parameter is chosen.
// Signals are blocked so that clearing does not reach ChooseLink.
void CDlgKVFactor::showEvent(QShowEvent *event) {
    const QSignalBlocker block(ui_->idc_1171);
    ui_->idc_1171->clear();
    QWidget::showEvent(event);
}

// Runs on each visit to the page. The database is opened again as long as baseLoaded is false, so
// a failed attempt is retried on the next visit.
void CDlgKVFactor::PageShown() {
    if (!table_.baseLoaded) {
        table_.listShown = false;
        const std::string failure = table_.OpenDatabase(WorkFolder());
        if (!failure.empty()) Status(failure);
        table_.baseLoaded = table_.DatabaseOpen();
        for (QWidget *w : {ui_->idc_1049, ui_->idc_1052, ui_->idc_1057}) w->setEnabled(table_.baseLoaded);
        Status(table_.baseLoaded ? "BaseFile loaded." : "BaseFile not exist.");
    }
    // The authority is read once per widget, because a second pass would add the same items again.
    // Without a binding the flag stays false and a later visit tries again.
    if (authorityChecked_ || !app_.binding) return;
    authorityChecked_ = true;
    const int authority = app_.binding->GetAttrInt(kAttrAuthority);
    // Item order matters, as ChooseParameter takes index + 1 as the parameter. This item lands at
    // index 3 and becomes parameter 4; the next lands at index 4 and becomes 5, which holds
    // because full authority includes the factory bit.
    if (authority & kFactoryConfig) ui_->idc_1075->addItem(QStringLiteral("Factory CorrFactor"));
    if (authority == kFullAuthority) {
        table_.encodedView = false;
        ui_->idc_1075->addItem(QStringLiteral("Sensitivity Factor"));
    }
}

// Brings the page back to no parameter chosen. editRow_ is cleared before the editor is hidden,
// since hiding a focused editor sends FocusOut and would otherwise commit the pending text.
void CDlgKVFactor::Reset() {
    editRow_ = -1;
    editor_->hide();
    ui_->idc_1047->setRowCount(0);
    table_.ClearRows();
    table_.CloseDatabase();
    table_.listShown = false;
    {
        const QSignalBlocker block(ui_->idc_1075);
        ui_->idc_1075->setCurrentIndex(-1);
    }
    ui_->idc_1053->setText(QStringLiteral("0"));
    ShowCorrectionGroup(false);
    // With parameter 0, ChooseLink ignores changes of the link list.
    table_.parameter = 0;
}

void CDlgKVFactor::ShowCorrectionGroup(bool show) {
    for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1049), static_cast<QWidget *>(ui_->idc_1052),
                       static_cast<QWidget *>(ui_->idc_1109), static_cast<QWidget *>(ui_->idc_1053),
                       static_cast<QWidget *>(ui_->idc_1162), static_cast<QWidget *>(ui_->idc_1163),
                       static_cast<QWidget *>(ui_->idc_1103), static_cast<QWidget *>(ui_->idc_1104),
                       static_cast<QWidget *>(ui_->idc_1102), static_cast<QWidget *>(ui_->idc_1101)})
        w->setVisible(show);
    // The factory download button needs the factory bit as well as the correction view; without a
    // binding it stays hidden.
    const bool factory = app_.binding && (app_.binding->GetAttrInt(kAttrAuthority) & kFactoryConfig);
    ui_->idc_1164->setVisible(show && factory);
}

// Signals are blocked because selecting an entry would call ChooseLink and load the table a second
// time. Kinds 7 to 10 let the user switch the link; for the other kinds the list is disabled and
// just shows the current connection.
void CDlgKVFactor::RebuildLinks() {
    const QSignalBlocker block(ui_->idc_1171);
    QComboBox *links = ui_->idc_1171;
    links->clear();
    const int connection = ConnectionKind();
    if (table_.kind >= 7 && table_.kind <= 10) {
        links->addItems({QStringLiteral("Dynamic Cable"), QStringLiteral("Dynamic Wireless")});
        links->setCurrentIndex(connection == 17 ? 0 : 1);
        links->setEnabled(true);
    } else {
        links->addItems({QStringLiteral("Static Cable"), QStringLiteral("Static Wireless")});
        // Connection 1 or 17 shows as cable, and everything else, including 0 for no binding, as
        // wireless.
        links->setCurrentIndex(connection == 1 || connection == 17 ? 0 : 1);
        links->setEnabled(false);
    }
}

// Dropping the rows first discards items laid out for the previous parameter. A parameter outside
// 1 to 5 leaves the list without columns.
void CDlgKVFactor::RebuildColumns() {
    QTableWidget *list = ui_->idc_1047;
    list->setRowCount(0);
    QStringList headers;
    std::vector<int> widths;
    switch (table_.parameter) {
    case 1: headers = QStringList{"Index", "KV", "Expect Gray"}; widths = {60, 150, 160}; break;
    case 2: headers = QStringList{"Index", "KV", "Expect Dose"}; widths = {60, 150, 160}; break;
    case 3:
    case 4: headers = QStringList{"Index", "KV", "Param1", "Param2", "Param3"}; widths = {60, 150, 120, 120, 120}; break;
    case 5: headers = QStringList{"Index", "KV", "Sensitivity Factor"}; widths = {60, 150, 160}; break;
    default: break;
    }
    list->setColumnCount(headers.size());
    list->setHorizontalHeaderLabels(headers);
    for (size_t i = 0; i < widths.size(); ++i) list->setColumnWidth(int(i), widths[i]);
}

// Redraws the list from table_ and abandons an open edit, whose row number may no longer fit. The
// clicked row is forgotten for the same reason, so Delete cannot act on a row that has moved.
void CDlgKVFactor::ShowList() {
    editRow_ = -1;
    editor_->hide();
    table_.BuildList();
    QTableWidget *list = ui_->idc_1047;
    list->clearSelection();
    const auto &rows = table_.RowTexts();
    list->setRowCount(int(rows.size()));
    // Texts beyond the current column count are skipped. The list takes ownership of the items
    // passed to setItem.
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size() && int(c) < list->columnCount(); ++c) {
            auto *item = new QTableWidgetItem(Text(rows[r][c]));
            item->setTextAlignment(Qt::AlignCenter);
            list->setItem(int(r), int(c), item);
        }
    clickedRow_ = -1;
}

// Index 2, "Correction Factor", becomes parameter 3 and shows the correction controls. The kind
// has to be set before RebuildLinks and LoadTable, which both depend on it. Index -1, a cleared
// selection, changes nothing.
void CDlgKVFactor::ChooseParameter(int index) {
    if (index < 0) return;
    table_.parameter = index + 1;
    const bool dynamic = app_.dynamicFactor != 0;
    table_.kind = KindOfParameter(table_.parameter, dynamic, ConnectionKind() == 17);
    RebuildLinks();
    RebuildColumns();
    table_.LoadTable(WorkFolder());
    ShowList();
    const bool correction = table_.parameter == 3;
    // The two KV range fields restart at 0 until a detector answer or a successful request fills
    // them.
    if (correction) {
        ui_->idc_1102->setText(QStringLiteral("0"));
        ui_->idc_1101->setText(QStringLiteral("0"));
    }
    for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1052), static_cast<QWidget *>(ui_->idc_1053),
                       static_cast<QWidget *>(ui_->idc_1109), static_cast<QWidget *>(ui_->idc_1049)}) {
        w->setEnabled(correction);
        w->setVisible(correction);
    }
    ShowCorrectionGroup(correction);
}

// Index 0 is the cable entry in both link lists, matching the connection 17 test in
// ChooseParameter. The columns stay, as they depend on the parameter alone.
void CDlgKVFactor::ChooseLink(int index) {
    if (index < 0 || table_.parameter == 0) return;
    table_.kind = KindOfParameter(table_.parameter, app_.dynamicFactor != 0, index == 0);
    table_.LoadTable(WorkFolder());
    ShowList();
}

// Places the shared editor over the cell, provided the cell has an item and table_ allows editing
// in that column.
void CDlgKVFactor::EditCell(int row, int column) {
    QTableWidgetItem *item = ui_->idc_1047->item(row, column);
    if (!item || !table_.CanEdit(column)) return;
    editRow_ = row;
    editColumn_ = column;
    editor_->setGeometry(ui_->idc_1047->visualItemRect(item));
    editor_->setText(item->text());
    editor_->show();
    editor_->setFocus();
    editor_->setCursorPosition(editor_->text().size());
}

// Enter and leaving the field both commit. The handled keys return true so they go no further,
// while FocusOut is passed on because the line edit needs it too.
bool CDlgKVFactor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == editor_) {
        if (event->type() == QEvent::FocusOut) {
            CommitEditor();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                CommitEditor();
                return true;
            }
            if (key == Qt::Key_Escape) {  // leaves the cell as it was
                // Cleared before hiding, so the FocusOut that follows finds no row to commit.
                editRow_ = -1;
                editor_->hide();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The row is copied and editRow_ cleared before hide(), because hiding sends FocusOut and enters
// this method again; the second call then returns at once and the text is committed a single time.
void CDlgKVFactor::CommitEditor() {
    if (editRow_ < 0) return;
    const int row = editRow_, column = editColumn_;
    editRow_ = -1;
    const std::string text = editor_->text().toStdString();
    editor_->hide();
    bool changed = false;
    const std::string refusal = table_.CommitEdit(row, column, text, changed);
    if (!refusal.empty()) Status(refusal);
    // The cell takes the typed text just when table_ reports a change, so a refused entry leaves
    // the old text showing.
    if (changed)
        if (QTableWidgetItem *item = ui_->idc_1047->item(row, column)) item->setText(Text(text));
}

void CDlgKVFactor::Add() {
    const std::string refusal = table_.Add(ui_->idc_1053->text().toStdString());
    if (!refusal.empty()) return Status(refusal);
    ShowList();
}

// Passes both the last clicked row and whether anything is selected, as clickedRow_ alone may
// outlast the selection.
void CDlgKVFactor::Delete() {
    const bool selected = !ui_->idc_1047->selectedItems().isEmpty();
    const std::string refusal = table_.Delete(clickedRow_, selected);
    if (!refusal.empty()) return Status(refusal);
    ShowList();
}

// The return value is used for the failure message alone; the rows themselves come in through
// OnRequestData. A kind without an exchange sends nothing.
void CDlgKVFactor::Query() {
    KindExchange exchange;
    if (!ExchangeOfKind(table_.kind, exchange)) return;
    const int result = app_.binding ? app_.binding->ZorbRequestAndWait(exchange.query, uint32_t(exchange.queryData.size()),
                                                                       exchange.queryData.data(), kQueryWaitMs)
                                    : kErrNotLoaded;
    if (result != 0) Status("Query factor failed.");
}

// Builds the block from the rows in memory, including edits made on this page. A refusal from the
// planner ends the method before anything is logged or sent.
void CDlgKVFactor::Setting() {
    SettingPlan plan;
    const int kind = table_.kind;
    if (kind == 1 || kind == 2 || kind == 4) {
        plan = PlanLevelSetting(kind, table_.grays, table_.values);
    } else if (kind == 3 || kind == 7 || kind == 8) {
        // Without a binding the mode is 0 and planning still runs, so a refusal is reported ahead
        // of the failed download.
        const int mode = app_.binding ? app_.binding->GetAttrInt(kAttrKvCorrMode) : 0;
        plan = PlanCorrectionSetting(kind, table_.factors, ui_->idc_1102->text().toStdString(),
                                     ui_->idc_1101->text().toStdString(), mode, ParamRange::Instance());
    } else if (kind == 6 || kind == 9 || kind == 10) {
        plan = PlanFactorySetting(kind, table_.factors);
    } else {
        return;
    }
    if (!plan.refusal.empty()) return Status(plan.refusal);
    for (const std::string &line : plan.log) Log(line);
    const int result = app_.binding ? app_.binding->ZorbRequestAndWait(plan.code, uint32_t(plan.block.size()),
                                                                       plan.block.data(), kSettingWaitMs)
                                    : kErrNotLoaded;
    Status(result == 0 ? "Factor download success." : "Factor download failed.");
}

// Sends the correction rows as the factory table for the link currently selected, index 0 being
// cable.
void CDlgKVFactor::SettingFactory() {
    if (table_.parameter != 3) return;
    const SettingPlan plan =
        PlanFactoryFromCorrection(table_.factors, app_.dynamicFactor != 0, ui_->idc_1171->currentIndex() == 0);
    if (!plan.refusal.empty()) return Status(plan.refusal);
    for (const std::string &line : plan.log) Log(line);
    std::vector<uint8_t> block = plan.block;
    const int result = app_.binding ? app_.binding->ZorbRequestAndWait(plan.code, uint32_t(block.size()), block.data(),
                                                                       kSettingWaitMs)
                                    : kErrNotLoaded;
    if (result != 0) return Status("Factory Factor download failed.");
    // Stored after the detector has accepted the block, so a failed download leaves the stored
    // factory table as it was.
    table_.StoreAsFactory();
    Status("Factory Factor download success.");
}

// After a successful request the KV limits are read on the calling thread, and the values are
// carried in the queued call so that the fields are touched on the widget's own thread.
void CDlgKVFactor::OnSdkEvent(int event, int command, int, const void *) {
    if (event != kEvtTaskSucceeded || command != kCmdZorbRequest || !app_.binding) return;
    const int low = app_.binding->GetAttrInt(kAttrKvLow), high = app_.binding->GetAttrInt(kAttrKvHigh);
    QMetaObject::invokeMethod(
        this,
        [this, low, high] {
            ui_->idc_1102->setText(QString::number(low));
            ui_->idc_1101->setText(QString::number(high));
        },
        Qt::QueuedConnection);
}

// Parses within the callback, so data is not needed once it returns. A negative length counts as
// 0, and an unlisted code returns without queuing anything.
void CDlgKVFactor::OnRequestData(int code, const uint8_t *data, int length) {
    const size_t size = length > 0 ? size_t(length) : 0;
    {
        std::lock_guard<std::mutex> lock(storeMutex_);
        switch (code) {
        case 2049:
        case 2056: {
            correctionStore_ = ParseCorrectionTable(data, size);
            // Code 2056 carries its link in the answer; for 2049 the label comes from the present
            // connection.
            const std::string label = code == 2056 ? LinkLabel(true, correctionStore_.link, 0)
                                                   : LinkLabel(false, 0, ConnectionKind());
            for (const std::string &line : CorrectionLogLines("Query", label, correctionStore_)) Log(line);
            break;
        }
        case 2050:
            grayStore_ = ParseLevelGray(data, size);
            Log(LevelGrayLogLine("Query PresetGray:", grayStore_));
            break;
        case 2051:
        case 2052: {
            floatStore_ = ParseLevelFloat(data, size);
            char head[32];
            // Six hex digits with leading zeros: code 2051 gives "Query Factor[0x000803]:", 23
            // characters, well inside the 32-byte buffer.
            std::snprintf(head, sizeof head, "Query Factor[0x%06x]:", code);
            Log(LevelFloatLogLine(head, floatStore_));
            break;
        }
        case 2055:
        case 2057: {
            factoryStore_ = ParseFactoryTable(data, size);
            const std::string label = code == 2057 ? LinkLabel(true, factoryStore_.link, 0)
                                                   : LinkLabel(false, 0, ConnectionKind());
            for (const std::string &line : FactoryTableLogLines(factoryStore_, label)) Log(line);
            break;
        }
        default: return;
        }
    }
    // Queued after the lock's scope has ended; Apply takes the same mutex when it runs.
    QMetaObject::invokeMethod(this, [this, code] { Apply(code); }, Qt::QueuedConnection);
}

// Holds the lock while copying, so a new answer cannot replace a store halfway. If two answers of
// one type arrive before this runs, both calls show the later one.
void CDlgKVFactor::Apply(int code) {
    std::lock_guard<std::mutex> lock(storeMutex_);
    switch (code) {
    case 2049:
    case 2056:
        // The correction answer brings its own KV range, shown before its rows are merged into the
        // table.
        ui_->idc_1102->setText(QString::number(correctionStore_.low));
        ui_->idc_1101->setText(QString::number(correctionStore_.high));
        ApplyCorrectionAnswer(correctionStore_, table_.factors);
        break;
    // Gray and float answers are placed with the help of minKV, the lower KV bound from
    // ParamRange.
    case 2050: ApplyGrayAnswer(grayStore_, ParamRange::Instance().minKV, table_.grays); break;
    case 2051:
    case 2052: ApplyFloatAnswer(floatStore_, ParamRange::Instance().minKV, table_.values); break;
    case 2055:
    case 2057: ApplyFactoryAnswer(factoryStore_, table_.factors); break;
    default: return;
    }
    // Redrawing also closes an open cell editor, so text typed but not yet committed is dropped
    // when an answer arrives.
    ShowList();
}

}  // namespace exposuretool
