/*
 * Runs the connection page: connecting and closing a product, choosing exposure regions, and
 * sending the control, delay, scan mode and sensitivity requests. The page keeps the chosen mode
 * in mode_ and the region cells in cells_; the buttons are redrawn from these. Most requests go
 * through Request, which waits for the result, and Report, which turns it into status text.
 * ApplyVisibility picks the controls for the product and LayoutRegions those for the mode, so a
 * connect runs them in that order.
 */
#include "DlgConnection.h"

#include <QDir>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "DlgIndexSelect.h"
#include "ExposureStyle.h"
#include "RegionViewDlg.h"
#include "exposuretool/ServiceToolApp.h"
#include "fpd/Log.h"
#include "ui_DlgConnection.h"

namespace exposuretool {

namespace {
constexpr int kCfgDelay = 501;
constexpr int kAttrControlUnit = 538;
constexpr int kAttrRegionSelectType = 5704;
constexpr int kAttrCells = 5706;
constexpr int kAttrRotateMode = 5708;
constexpr int kActivePauseMs = 1500;
}  // namespace

CDlgConnection::CDlgConnection(CServiceToolApp &app, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CDlgConnection>()), app_(app) {
    ui_->setupUi(this);
    // Kept as a function object so that the question can be answered without this dialog. True
    // means the user accepted and *index holds the choice.
    askIndex_ = [this](int *index, int count, int initial) {
        DlgIndexSelect dialog(index, count, initial, this);
        return dialog.exec() == QDialog::Accepted;
    };

    ui_->idc_1147->setIcon(QIcon(QStringLiteral(":/exposuretool/rotate-left.png")));
    ui_->idc_1149->setIcon(QIcon(QStringLiteral(":/exposuretool/rotate-right.png")));
    view_ = new CRegionViewDlg(app_, 0, ui_->idc_1145);
    auto *fill = new QVBoxLayout(ui_->idc_1145);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(view_);

    ui_->idc_1142->setText(QString::fromLatin1(kToolVersion));
    for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1148), static_cast<QWidget *>(ui_->idc_1129),
                       static_cast<QWidget *>(ui_->idc_1150), static_cast<QWidget *>(ui_->idc_1004)})
        w->setEnabled(false);
    ui_->idc_1145->hide();
    // The designed positions are saved before a connected layout moves the radio buttons; later
    // layouts start from these.
    threePlace_ = ui_->idc_1115->geometry();
    fivePlace_ = ui_->idc_1116->geometry();
    fullPlace_ = ui_->idc_1144->geometry();
    ApplyVisibility(false);
    ResetPage();

    bind_ = ReadBindFile(QDir::current().filePath(QStringLiteral("Bind.txt")).toStdString());
    QStringList labels;
    for (const auto &line : bind_) labels << QString::fromStdString(line.front());
    // After sorting, a position in the list no longer matches one in bind_, which is why OnConnect
    // passes the label text and not the index.
    labels.sort();
    ui_->idc_1033->addItems(labels);
    // Adding items to an empty combo box selects the first one. Clearing that makes the user
    // choose a product, and the choice is what enables "Connect".
    ui_->idc_1033->setCurrentIndex(-1);
    readPlace_ = ui_->idc_1133->geometry();
    selectPlace_ = ui_->idc_1132->geometry();

    connect(ui_->idc_1033, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { ui_->idc_1004->setEnabled(index >= 0); });
    connect(ui_->idc_1004, &QPushButton::clicked, this, [this] {
        if (app_.connectionState == 0) OnConnect();
        else OnDisconnect();
    });
    const std::pair<QRadioButton *, RegionMode> radios[] = {
        {ui_->idc_1115, RegionMode::Three}, {ui_->idc_1116, RegionMode::Five}, {ui_->idc_1144, RegionMode::Full}};
    // The handlers listen to clicked, which setChecked does not emit, so SetMode can set the
    // radios without coming back here. The mode is copied by an init capture because C++17 lambdas
    // cannot capture a structured binding directly.
    for (auto [radio, mode] : radios)
        connect(radio, &QRadioButton::clicked, this, [this, mode = mode] {
            SetMode(mode);
            LayoutRegions();
        });
    const QPushButton *three[] = {ui_->idc_1122, ui_->idc_1141, ui_->idc_1143};
    const QPushButton *five[] = {ui_->idc_1117, ui_->idc_1118, ui_->idc_1119, ui_->idc_1120, ui_->idc_1121};
    for (int i = 0; i < 5; ++i) {
        // Cells 0 to 2 have a button in both the three and the five region set. Either one writes
        // the shared cell and then brings its twin in line.
        auto toggle = [this, i](bool on) {
            cells_[size_t(i)] = on;
            SyncCellButtons();
        };
        connect(five[i], &QPushButton::toggled, this, toggle);
        if (i < 3) connect(three[i], &QPushButton::toggled, this, toggle);
    }
    connect(ui_->idc_1133, &QPushButton::clicked, this, &CDlgConnection::OnRegionRead);
    connect(ui_->idc_1132, &QPushButton::clicked, this, &CDlgConnection::OnRegionSelect);
    connect(ui_->idc_1109, &QPushButton::clicked, this, [this] { OnActivate(true); });
    connect(ui_->idc_1108, &QPushButton::clicked, this, [this] { OnActivate(false); });
    connect(ui_->idc_1125, &QPushButton::clicked, this, [this] {
        const int unit = app_.binding->GetAttrInt(kAttrControlUnit);
        Report(Request(kReqTakeControl, RequestBlock(kReqTakeControl, unit), kTreviWaitMs), "Zorb request succeed.");
    });
    connect(ui_->idc_1126, &QPushButton::clicked, this, [this] {
        Report(Request(kReqReleaseControl, RequestBlock(kReqReleaseControl), kTreviWaitMs), "Zorb release succeed.");
    });
    connect(ui_->idc_1123, &QPushButton::clicked, this, &CDlgConnection::OnQueryRegionMode);
    connect(ui_->idc_1124, &QPushButton::clicked, this, &CDlgConnection::OnSetRegionMode);
    connect(ui_->idc_1130, &QPushButton::clicked, this, &CDlgConnection::OnSetDelay);
    connect(ui_->idc_1156, &QPushButton::clicked, this, &CDlgConnection::OnEnableScanMode);
    connect(ui_->idc_1128, &QPushButton::clicked, this, &CDlgConnection::OnSetSensitivity);
    connect(ui_->idc_1170, &QPushButton::clicked, this, &CDlgConnection::OnReadSensitivity);
}

CDlgConnection::~CDlgConnection() = default;

void CDlgConnection::Status(const std::string &text) {
    app_.SetStatus(text);
    app_.Post(kMsgStatus);
}

// Result 0 shows the success text and a positive one the core's error text. A negative one, as
// Request returns without a binding, leaves the status as it is.
void CDlgConnection::Report(int result, const std::string &success) {
    if (result < 0) return;  // nothing was sent
    Status(result == 0 ? success : app_.binding->ErrorText(result));
}

// The block is taken by value because the binding wants a writable pointer. The call returns after
// the answer or after waitMs, and the page handles no input meanwhile.
int CDlgConnection::Request(int code, std::vector<uint8_t> block, int waitMs) {
    if (!app_.binding) return -1;
    return app_.binding->ZorbRequestAndWait(code, uint32_t(block.size()), block.data(), waitMs);
}

void CDlgConnection::SetMode(RegionMode mode) {
    mode_ = mode;
    ui_->idc_1115->setChecked(mode == RegionMode::Three);
    ui_->idc_1116->setChecked(mode == RegionMode::Five);
    ui_->idc_1144->setChecked(mode == RegionMode::Full);
}

// Copies cells_ to both button sets. The signals are blocked because a toggled button would
// otherwise write to cells_ and call this method again in the middle of the loop.
void CDlgConnection::SyncCellButtons() {
    QPushButton *three[] = {ui_->idc_1122, ui_->idc_1141, ui_->idc_1143};
    QPushButton *five[] = {ui_->idc_1117, ui_->idc_1118, ui_->idc_1119, ui_->idc_1120, ui_->idc_1121};
    for (int i = 0; i < 5; ++i) {
        QSignalBlocker block(five[i]);
        five[i]->setChecked(cells_[size_t(i)]);
        if (i < 3) {
            QSignalBlocker block3(three[i]);
            three[i]->setChecked(cells_[size_t(i)]);
        }
    }
}

// Chooses the controls by connection and product; the first group stays hidden in both states. It
// reads treviKind, the template mode and sensitivityShown_, so these have to be current before the
// call.
void CDlgConnection::ApplyVisibility(bool connected) {
    QWidget *always[] = {ui_->idc_1147, ui_->idc_1149, ui_->idc_1150, ui_->idc_1151, ui_->idc_1152, ui_->idc_1153};
    for (QWidget *w : always) w->hide();
    if (!connected) {
        for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1115), static_cast<QWidget *>(ui_->idc_1116),
                           static_cast<QWidget *>(ui_->idc_1144)})
            w->hide();
        // The search goes through the whole group box, so region, read and select buttons vanish
        // together whatever mode was on.
        for (QWidget *w : ui_->idc_1139->findChildren<QPushButton *>()) w->hide();
        ui_->idc_1145->hide();
        ui_->idc_1165->hide();
        ui_->idc_1155->hide();
        ui_->idc_1154->hide();
        return;
    }
    // Puts the radios back first, as the previous product may have moved them.
    ui_->idc_1115->setGeometry(threePlace_);
    ui_->idc_1144->setGeometry(fullPlace_);
    // Kind 9 is tested first and has just the full region. Template products offer a selection and
    // a template, and the rest three or five regions.
    if (app_.treviKind == 9) {
        ui_->idc_1115->hide();
        ui_->idc_1116->hide();
        ui_->idc_1144->setText(QStringLiteral("Full Region"));
        // The single choice spans the row, from the left edge of the first radio to the right edge
        // of the last.
        ui_->idc_1144->setGeometry(QRect(threePlace_.topLeft(), fullPlace_.bottomRight()));
        ui_->idc_1144->show();
    } else if (TemplateMode(app_)) {
        ui_->idc_1115->setText(QStringLiteral("Selection"));
        ui_->idc_1115->show();
        ui_->idc_1116->hide();
        ui_->idc_1144->setText(QStringLiteral("Template"));
        ui_->idc_1144->setGeometry(fivePlace_);
        ui_->idc_1144->show();
    } else {
        ui_->idc_1115->setText(QStringLiteral("3Region"));
        ui_->idc_1115->show();
        ui_->idc_1116->show();
        ui_->idc_1144->hide();
    }
    ui_->idc_1155->show();
    ui_->idc_1154->setVisible(sensitivityShown_);
}

// Hides the controls of all modes and then shows those of the current one, so it can be called
// from any state. With RegionMode::None nothing is shown again.
void CDlgConnection::LayoutRegions() {
    QWidget *cellsThree[] = {ui_->idc_1122, ui_->idc_1141, ui_->idc_1143};
    QWidget *cellsFive[] = {ui_->idc_1117, ui_->idc_1118, ui_->idc_1119, ui_->idc_1120, ui_->idc_1121};
    for (QWidget *w : cellsThree) w->hide();
    for (QWidget *w : cellsFive) w->hide();
    for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1145), static_cast<QWidget *>(ui_->idc_1133),
                       static_cast<QWidget *>(ui_->idc_1132), static_cast<QWidget *>(ui_->idc_1165)})
        w->hide();
    const bool templateMode = TemplateMode(app_);
    // Moves the read button 40 pixels right and the select button 40 left for layouts without the
    // rotate box. Starting from the saved places keeps repeated calls from adding up.
    auto spread = [this] {
        ui_->idc_1133->setGeometry(readPlace_.translated(40, 0));
        ui_->idc_1132->setGeometry(selectPlace_.translated(-40, 0));
        ui_->idc_1133->show();
        ui_->idc_1132->show();
    };
    switch (mode_) {
    case RegionMode::Three:
        for (QWidget *w : cellsThree) w->show();
        // Three regions have no cells 3 and 4. A choice left from five regions, such as 0, 2 and
        // 3, is cut to 0 and 2, so no hidden cell goes into the request.
        cells_[3] = cells_[4] = false;
        SyncCellButtons();
        break;
    case RegionMode::Five:
        for (QWidget *w : cellsFive) w->show();
        break;
    case RegionMode::Full:
        // Full mode shows the grid with its read and select buttons when the product has one, and
        // returns before the layout for region buttons below.
        if (GridShown(app_)) {
            spread();
            ui_->idc_1145->show();
        }
        return;
    case RegionMode::None: return;
    }
    // The rotate box needs its place between the two buttons, so they go back to their designed
    // positions.
    if (templateMode) {
        ui_->idc_1133->setGeometry(readPlace_);
        ui_->idc_1132->setGeometry(selectPlace_);
        ui_->idc_1133->show();
        ui_->idc_1165->show();
        ui_->idc_1132->show();
    } else {
        spread();
    }
}

void CDlgConnection::ResetPage() {
    ui_->idc_1140->setCurrentIndex(-1);
    ui_->idc_1165->setCurrentIndex(-1);
    ui_->idc_1148->setCurrentIndex(-1);
    ui_->idc_1129->clear();
    ui_->idc_1131->clear();
    ui_->idc_1127->clear();
    cells_ = {};
    SyncCellButtons();
    SetMode(RegionMode::None);
}

// Connects the chosen product and fills the page from the outcome. The button is off for the whole
// attempt, so a second press cannot start another one; after a failed attempt it comes back for a
// retry.
void CDlgConnection::OnConnect() {
    ui_->idc_1004->setEnabled(false);
    const std::string label = ui_->idc_1033->currentText().toStdString();
    const ConnectOutcome out =
        ConnectDetector(app_, bind_, label, QDir::currentPath().toStdString(), cells_, timing_);
    if (out.invalidBind) return;  // "Connect" stays off until another product is chosen
    if (!out.connected) {
        ui_->idc_1004->setEnabled(true);
        return;
    }
    if (out.gridShown) view_->Layout();
    ui_->idc_1004->setText(QStringLiteral("Close"));
    ui_->idc_1033->setEnabled(false);
    ui_->idc_1145->hide();
    if (out.configLoaded) {
        if (out.regionMode != RegionMode::None) {
            mode_ = out.regionMode;
            LayoutRegions();
        }
        ui_->idc_1148->setCurrentIndex(app_.scanMode);
        if (!out.scanModeFound) ui_->idc_1157->setCurrentIndex(0);
    }
    cells_ = out.cells;
    SyncCellButtons();
    ui_->idc_1129->setText(QString::number(out.delay));
    // Set before ApplyVisibility, which reads it to show or hide the sensitivity group.
    sensitivityShown_ = out.sensitivityShown;
    ApplyVisibility(true);
    // Runs again now that cells_ holds the values of the new product: in three region mode this
    // drops cells 3 and 4 and redraws the buttons.
    LayoutRegions();
    ui_->idc_1004->setEnabled(true);
}

void CDlgConnection::OnDisconnect() {
    // If the close does not go through, the page keeps its connected state and the button still
    // reads "Close".
    if (!DisconnectDetector(app_, timing_)) return;
    ui_->idc_1004->setText(QStringLiteral("Connect"));
    ui_->idc_1033->setEnabled(true);
    ApplyVisibility(false);
    ResetPage();
}

// For three or five regions the choice is read from attributes. Full mode sends a query instead,
// and this method reports just its result.
void CDlgConnection::OnRegionRead() {
    if (!app_.binding) return;
    if (mode_ == RegionMode::Three || mode_ == RegionMode::Five) {
        // CellsFromAttr works on a copy of the mode, and SetMode then takes over what the copy
        // holds, so mode_ and the radios change together.
        RegionMode mode = mode_;
        CellsFromAttr(app_.binding->GetAttrInt(kAttrCells), cells_, mode);
        SyncCellButtons();
        SetMode(mode);
        if (TemplateMode(app_)) ui_->idc_1165->setCurrentIndex(app_.binding->GetAttrInt(kAttrRotateMode));
        LayoutRegions();
    } else if (mode_ == RegionMode::Full) {
        const int result = app_.binding->InvokeAndWait(kCmdQueryZorbActiveRegions, kTreviWaitMs);
        Report(result, "Query active region succeed.");
    }
}

void CDlgConnection::OnRegionSelect() {
    if (!app_.binding) return;
    const bool templateMode = TemplateMode(app_);
    const int rotate = ui_->idc_1165->currentIndex();
    if (mode_ == RegionMode::Three || mode_ == RegionMode::Five) {
        // Index -1 means no rotate mode is chosen; nothing is sent until the user picks one.
        if (templateMode && rotate < 0) {
            ShowMessage(this, QStringLiteral("Please Select Trevi Region Rotate Mode..."));
            return;
        }
        // Byte 0 is the region type and byte 1 the channel. Byte 2, the rotate mode, is read below
        // for template products alone.
        auto block = RegionSelectBlock(mode_, cells_, templateMode, rotate);
        if (app_.log) {
            if (templateMode)
                app_.log->info(u"Prepare Setting Region Select Channel:%d, Region Type: %d, Rotate Mode:%d", block[1],
                               block[0], block[2]);
            else
                app_.log->info(u"Prepare Setting Region Select Channel:%d, Region Type: %d", block[1], block[0]);
        }
        const int result =
            app_.binding->ZorbRequestAndWait(kReqSelectRegions, uint32_t(block.size()), block.data(), kTreviWaitMs);
        Report(result, "Region Selected");
    } else if (mode_ == RegionMode::Full) {
        std::vector<uint8_t> block = FullCellBlock(app_.cells);
        // Without templates the angle of the grid goes along with the cells. With templates the
        // user is asked for one of two choices instead, starting from rotate % 2, so 3 offers 1;
        // cancelling sends nothing.
        int param = app_.cells.Angle();
        if (templateMode) {
            param = rotate;
            if (!askIndex_(&param, 2, rotate % 2)) return;
        }
        Report(app_.binding->InvokeSetRegionsAndWait(block.data(), param, kTreviWaitMs), "Region Setting...");
    }
}

void CDlgConnection::OnActivate(bool on) {
    // Activate, deactivate and close stay off until the request is finished, so none of them can
    // cut into it.
    for (QWidget *w : {ui_->idc_1109, ui_->idc_1108, ui_->idc_1004}) w->setEnabled(false);
    const int code = on ? kReqActivate : kReqDeactivate;
    const int result = Request(code, RequestBlock(code), kTreviWaitMs);
    // After a successful activation the page holds for 1500 ms before it reports success and frees
    // the buttons. A failure is reported at once.
    if (on && result == 0) std::this_thread::sleep_for(std::chrono::milliseconds(kActivePauseMs));
    Report(result, on ? "Zorb Active Succeed" : "Zorb Deactive Succeed");
    for (QWidget *w : {ui_->idc_1109, ui_->idc_1108, ui_->idc_1004}) w->setEnabled(true);
}

// The request makes the core fetch the mode; the value itself is then read from attribute 5704.
// Only 0 and 1 are accepted, and they serve directly as the index in the combo box.
void CDlgConnection::OnQueryRegionMode() {
    const int result = Request(kReqQueryRegionMode, RequestBlock(kReqQueryRegionMode), kTreviWaitMs);
    if (result != 0) {
        // The success text can be empty because this branch is reached with a nonzero result.
        Report(result, std::string());
        return;
    }
    const int type = app_.binding->GetAttrInt(kAttrRegionSelectType);
    if (type < 0 || type > 1) {
        Status("Zorb region selection type invalid " + std::to_string(type));
        return;
    }
    ui_->idc_1140->setCurrentIndex(type);
    Status("Query Zorb region selection mode succeed.");
}

void CDlgConnection::OnSetRegionMode() {
    const int index = ui_->idc_1140->currentIndex();
    if (app_.log)
        app_.log->info(u"Prepare Setting Region Select Mode:%s(0x%02x)", ui_->idc_1140->currentText().toStdString(),
                       index);
    Report(Request(kReqSetRegionMode, RequestBlock(kReqSetRegionMode, 0, index), kTreviWaitMs),
           "Setting Zorb region selection mode succeed.");
}

void CDlgConnection::OnSetDelay() {
    if (!app_.binding) return;
    const int result = app_.binding->SetAttrInt(kCfgDelay, ui_->idc_1131->text().trimmed().toInt());
    // Reads the delay back, so the field shows the value the core holds and not the typed text.
    if (result == 0) ui_->idc_1129->setText(QString::number(app_.binding->GetAttrInt(kCfgDelay)));
    else Status(app_.binding->ErrorText(result));
}

void CDlgConnection::OnEnableScanMode() {
    if (!app_.binding) return;
    // With nothing selected the index is -1, which becomes scan mode 0.
    app_.scanMode = std::max(0, ui_->idc_1157->currentIndex());
    ui_->idc_1148->setCurrentIndex(app_.scanMode);
    WriteScanMode(DetectorConfigPath(*app_.binding), app_.scanMode);
    Status("Enable succeed.");
    if (app_.log) app_.log->info(u"Enable Scan mode: 0x%x", app_.scanMode);
}

void CDlgConnection::OnSetSensitivity() {
    float value = 0.f;
    if (!ParseSensitivity(ui_->idc_1127->text().toStdString(), value)) {
        ShowMessage(this, QStringLiteral("Invalid Sensitivity."));
        return;
    }
    if (app_.log) app_.log->info(u"Prepare Setting SPL:%f", double(value));
    // The request carries the float as its four raw bytes, in the byte order of this machine.
    std::vector<uint8_t> block(sizeof value);
    std::memcpy(block.data(), &value, sizeof value);
    Report(Request(kReqSetSensitivity, block, kSensitivityWaitMs), "Setting panel sensitivity succeed.");
}

void CDlgConnection::OnReadSensitivity() {
    if (!app_.binding) return;
    std::vector<uint8_t> block = RequestBlock(kReqReadSensitivity);
    const int result = app_.binding->ReadSensitivity(block.data());
    // Here 1 is the normal result, not 0. The value does not come back through this call;
    // OnRequestData receives it.
    if (result != 1) Status(app_.binding->ErrorText(result));
}

// Takes the sensitivity out of the answer data and drops other codes, null data and blocks shorter
// than a float. memcpy is used because the bytes need not be aligned for a float. The value is
// stored and a message posted; the text field is left to ShowSensitivity.
void CDlgConnection::OnRequestData(int code, const uint8_t *data, int length) {
    if (code != kZorbReadSensitivity || !data || length < int(sizeof(float))) return;
    float value = 0.f;
    std::memcpy(&value, data, sizeof value);
    sensitivity_ = value;
    if (app_.log) app_.log->info(u"Query SPL:%f", double(value));
    app_.Post(kMsgRequestData, kZorbReadSensitivity);
}

// Shows six decimals, so 1.5 reads 1.500000.
void CDlgConnection::ShowSensitivity() { ui_->idc_1127->setText(QString::asprintf("%f", double(sensitivity_))); }

void CDlgConnection::ShowAngle(int angle) {
    // Brings the angle into 0 to 359. The remainder of a negative number is negative in C++, hence
    // the added turn: -90 becomes 270, and 450 becomes 90.
    angle_ = ((angle % 360) + 360) % 360;
    ui_->idc_1150->setText(QString::number(angle_));
    // The grid is laid out anew for the turned detector, if the product shows one.
    if (GridShown(app_)) view_->Layout();
    ui_->idc_1152->setText(QString::number(app_.cells.Detector().cellSize));
}

}  // namespace exposuretool
