// SPDX-License-Identifier: MIT
#include "mainwin/ssqx.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>

#include "app/clock.h"
#include "app/numtext.h"
#include "app/shared_state.h"
#include "app/status_board.h"
#include "app/twips.h"
#include "app/ui_style.h"
#include "app/windows.h"
#include "config/config_launch.h"
#include "link/connection_strip.h"
#include "logging/sample_db.h"
#include "mainwin/chart_surface.h"
#include "mainwin/trend.h"

namespace {
const QColor kValueBackground(0xFF, 0xC0, 0xFF);
const QColor kStateBackground(0xC0, 0xFF, 0xFF);
const QColor kStateOnBackground(0xFF, 0xC0, 0xC0);
const QColor kClockBackground(0x80, 0xFF, 0x80);

std::function<void()>& exitHook()
{
    static std::function<void()> hook = [] { QCoreApplication::exit(0); };
    return hook;
}

QString indexed(const char* name, int i)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

// Frame captions take their own colour; the controls inside keep the default text colour.
void setFrameCaptionColour(QGroupBox* frame, const QColor& c)
{
    QPalette p = frame->palette();
    p.setColor(QPalette::WindowText, c);
    frame->setPalette(p);
}
} // namespace

void ssqx::setExitHook(std::function<void()> hook)
{
    exitHook() = std::move(hook);
}

ssqx::ssqx(const QString& databasePath, QWidget* parent) : QWidget(parent)
{
    windows().main = this;
    windows().mainWidget = this;
    setObjectName(QStringLiteral("ssqx"));
    setWindowTitle(QStringLiteral("VX7310单相多功能表"));
    setWindowIcon(QIcon(QStringLiteral(":/vx7310/icon.svg")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(twSize(15360, 11415));
    setFont(songti(9));

    buildConnectionStrip();
    buildClockAndPanel();
    buildTrendArea();
    buildButtonRow();
    connectSignals();

    // Centred on the screen when first shown.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }

    load(databasePath);
}

ssqx::~ssqx()
{
    if (windows().main == this) {
        windows().main = nullptr;
        windows().mainWidget = nullptr;
    }
    qApp->removeEventFilter(this);
}

QLabel* ssqx::makeLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    setTextColour(l, Qt::black); // not the caption colour of the frame around it
    return l;
}

QPushButton* ssqx::makeButton(QWidget* parent, int number, const QString& text, QRect geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("Command%1").arg(number));
    b->setGeometry(geometry);
    b->setFont(songti(10.5));
    b->setAutoDefault(false);
    Command_.insert(number, b);
    return b;
}

QGroupBox* ssqx::makeFrame(const QString& name, const QString& title, QRect geometry, QWidget* parent)
{
    auto* f = new QGroupBox(title, parent ? parent : this);
    f->setObjectName(name);
    f->setGeometry(geometry);
    f->setFlat(false);
    return f;
}

void ssqx::buildConnectionStrip()
{
    QGroupBox* frame6 = makeFrame(QStringLiteral("Frame6"), QStringLiteral("通讯端口选择"), twRect(210, 0, 2115, 585));
    setFrameCaptionColour(frame6, QColor(0xFF, 0, 0));
    Label1_.insert(0, makeLabel(frame6, indexed("Label1", 0), QStringLiteral("通讯端口"), twRect(120, 240, 795, 195)));
    Combo1_ = new QComboBox(frame6);
    Combo1_->setObjectName(QStringLiteral("Combo1"));
    Combo1_->setEditable(true);
    Combo1_->setInsertPolicy(QComboBox::NoInsert);
    Combo1_->setGeometry(twRect(990, 210, 1005, 300));

    QGroupBox* frame50 = makeFrame(QStringLiteral("Frame5(0)"), QStringLiteral("模块地址"), twRect(2220, 0, 2175, 585));
    Label1_.insert(1, makeLabel(frame50, indexed("Label1", 1), QStringLiteral("模块地址"), twRect(120, 240, 795, 285)));
    Combo2_ = new QComboBox(frame50);
    Combo2_->setObjectName(QStringLiteral("Combo2"));
    Combo2_->setEditable(true);
    Combo2_->setInsertPolicy(QComboBox::NoInsert);
    Combo2_->setGeometry(twRect(960, 210, 1095, 300));

    QGroupBox* frame21 = makeFrame(QStringLiteral("Frame2(1)"), QStringLiteral("波特率"), twRect(4470, 0, 2865, 585));
    setFrameCaptionColour(frame21, QColor(0, 0x80, 0));
    const QString bauds[3] = {QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")};
    const QRect baudRects[3] = {twRect(180, 180, 855, 315), twRect(1140, 180, 675, 345), twRect(2010, 180, 795, 345)};
    auto* baudGroup = new QButtonGroup(frame21);
    for (int i = 0; i < 3; ++i) {
        Option1_[i] = new QRadioButton(bauds[i], frame21);
        Option1_[i]->setObjectName(indexed("Option1", i));
        Option1_[i]->setGeometry(baudRects[i]);
        Option1_[i]->setStyleSheet(QStringLiteral("QRadioButton { spacing: 2px; }"));
        setTextColour(Option1_[i], Qt::black);
        baudGroup->addButton(Option1_[i], i);
    }

    QGroupBox* frame51 = makeFrame(QStringLiteral("Frame5(1)"), QStringLiteral("校验方式"), twRect(7410, 0, 3255, 585));
    const QString parities[3] = {QStringLiteral("无校验"), QStringLiteral("奇校验"), QStringLiteral("偶校验")};
    const QRect parityRects[3] = {twRect(120, 180, 975, 285), twRect(1200, 180, 885, 315), twRect(2250, 180, 915, 315)};
    auto* parityGroup = new QButtonGroup(frame51);
    for (int i = 0; i < 3; ++i) {
        Option2_[i] = new QRadioButton(parities[i], frame51);
        Option2_[i]->setObjectName(indexed("Option2", i));
        Option2_[i]->setGeometry(parityRects[i]);
        Option2_[i]->setStyleSheet(QStringLiteral("QRadioButton { spacing: 2px; }"));
        parityGroup->addButton(Option2_[i], i);
    }

    makeButton(this, 9, QStringLiteral("打开"), twRect(10770, 120, 825, 435))->setFont(font());
    makeButton(this, 10, QStringLiteral("关闭"), twRect(11730, 120, 825, 435))->setFont(font());
}

void ssqx::buildClockAndPanel()
{
    // Clock and model field.
    QFont clockFont(QStringLiteral("Arial"));
    clockFont.setPointSizeF(10.5);
    clockFont.setBold(true);
    clockFont.setItalic(true);
    const std::pair<int, QRect> clocks[2] = {{9, twRect(12750, 30, 1245, 285)}, {10, twRect(14010, 30, 1305, 285)}};
    for (const auto& [index, geometry] : clocks) {
        QLabel* l = makeLabel(this, indexed("Label2", index), QString(), geometry);
        setBackground(l, kClockBackground);
        setTextColour(l, QColor(0xFF, 0, 0));
        l->setFrameShape(QFrame::Box);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(clockFont);
        Label2_.insert(index, l);
    }
    Label1_.insert(27, makeLabel(this, indexed("Label1", 27), QStringLiteral("型号"), twRect(13260, 420, 465, 195)));
    setTextColour(Label1_[27], Qt::black);
    QLabel* model = makeLabel(this, indexed("D_3W", 25), QString(), twRect(13800, 390, 1350, 285));
    setBackground(model, kValueBackground);
    model->setFrameShape(QFrame::Box);
    model->setFont(songti(9, false, true));
    D_3W_.insert(25, model);

    // Live value panel.
    QGroupBox* frame4 =
        makeFrame(QStringLiteral("Frame4"), QStringLiteral("真有效值测量"), twRect(-30, 630, 15315, 1335));
    frame4->setFont(songti(9, true, true));
    setFrameCaptionColour(frame4, QColor(0, 0, 0xFF));

    struct Field {
        const char* name;
        int index;
        int x, y;
        int captionIndex; // Label1(k) or Label10(k)
        bool stateCaption;
        QString caption;
        QColor captionColour;
        int cx, cy, cw, ch;
    };
    const QColor none; // default text colour
    const Field fields[] = {
        {"D_3W", 0, 1680, 210, 2, false, QStringLiteral("电压"), QColor(0xFF, 0, 0), 1110, 240, 585, 195},
        {"D_1R", 0, 4920, 210, 0, true, QStringLiteral("输入开关1"), none, 4050, 240, 885, 255},
        {"D_3W", 1, 7590, 210, 4, false, QStringLiteral("电流"), QColor(0, 0, 0xFF), 7080, 240, 495, 195},
        {"D_0R", 0, 10935, 210, 2, true, QStringLiteral("报警1"), none, 10380, 240, 555, 255},
        {"D_3W", 2, 13500, 210, 3, false, QStringLiteral("功率"), QColor(0, 0x80, 0), 13020, 240, 465, 195},
        {"D_3W", 3, 1680, 570, 5, false, QStringLiteral("累积电能1"), QColor(0xC0, 0, 0), 840, 600, 825, 195},
        {"D_1R", 1, 4935, 570, 1, true, QStringLiteral("输入开关2"), none, 4050, 600, 885, 255},
        {"D_3W", 4, 7590, 570, 6, false, QStringLiteral("累积电能2"), QColor(0, 0, 0xC0), 6630, 600, 945, 195},
        {"D_0R", 1, 10950, 570, 3, true, QStringLiteral("报警2"), none, 10380, 600, 555, 255},
        {"D_3W", 8, 13500, 570, 7, false, QStringLiteral("频率"), QColor(0, 0x40, 0), 13020, 600, 495, 195},
        {"D_3W", 5, 1680, 930, 8, false, QStringLiteral("变送输出1"), QColor(0xFF, 0, 0xFF), 840, 960, 825, 195},
        {"D_3W", 6, 7590, 930, 9, false, QStringLiteral("变送输出2"), QColor(0xFF, 0, 0xFF), 6630, 960, 945, 195},
        {"D_3W", 7, 10950, 960, 10, false, QStringLiteral("电能累积次数"), QColor(0xFF, 0, 0xFF), 9960, 990, 945, 195},
    };
    for (const Field& f : fields) {
        const bool value = QLatin1String(f.name) == QLatin1String("D_3W");
        QLabel* field =
            makeLabel(frame4, indexed(f.name, f.index), QString(), twRect(f.x, f.y, value ? 1500 : 1005, 285));
        field->setFrameShape(QFrame::Box);
        field->setFont(songti(9, false, true));
        setBackground(field, value ? kValueBackground : kStateBackground);
        setTextColour(field, Qt::black);
        if (value)
            D_3W_.insert(f.index, field);
        else if (f.name[2] == '1')
            D_1R_[f.index] = field;
        else
            D_0R_[f.index] = field;

        QLabel* caption = makeLabel(frame4, indexed(f.stateCaption ? "Label10" : "Label1", f.captionIndex), f.caption,
                                    twRect(f.cx, f.cy, f.cw, f.ch));
        caption->setFont(songti(9));
        setTextColour(caption, f.captionColour.isValid() ? f.captionColour : QColor(Qt::black));
        shrinkToFit(caption);
        if (f.stateCaption)
            Label10_[f.captionIndex] = caption;
        else
            Label1_.insert(f.captionIndex, caption);
    }
}

void ssqx::buildTrendArea()
{
    hc_ = new QSlider(Qt::Horizontal, this);
    hc_->setObjectName(QStringLiteral("hc"));
    hc_->setGeometry(twRect(1500, 2010, 12255, 285));
    hc_->setRange(-1, 12001);
    hc_->setValue(0);
    hc_->setSingleStep(50);
    hc_->setPageStep(50);
    hc_->setTickPosition(QSlider::NoTicks);
    hc_->setEnabled(false);
    hc_->setFocusPolicy(Qt::ClickFocus);

    // Y-axis frame.
    QGroupBox* frame20 = makeFrame(QStringLiteral("Frame2(0)"), QString(), twRect(60, 2010, 1275, 7845));
    frame20->setFont(songti(10.5, true, true));
    setFrameCaptionColour(frame20, QColor(0, 0, 0x80));
    const int scaleY[6] = {6390, 5160, 3900, 2670, 1440, 210};
    const int fixedY[6] = {6600, 5400, 4140, 2910, 1680, 420};
    for (int i = 0; i < 6; ++i) {
        Label5_[i] =
            makeLabel(frame20, indexed("Label5", i), QString::number(100 * (i + 1)), twRect(90, scaleY[i], 1080, 285));
        Label5_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Label5_[i]->setFont(songti(10.5, true, true));
        setTextColour(Label5_[i], QColor(0xFF, 0, 0));
        Label6_[i] =
            makeLabel(frame20, indexed("Label6", i), QString::number(20 * (i + 1)), twRect(90, fixedY[i], 1095, 225));
        Label6_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Label6_[i]->setFont(songti(9, true, true));
        setTextColour(Label6_[i], QColor(0, 0, 0xFF));
    }
    Label11_ = makeLabel(frame20, QStringLiteral("Label11"), QStringLiteral("量程"), twRect(90, 3090, 405, 675));
    Label11_->setWordWrap(true);
    Label11_->setFont(songti(12, true, true));
    setTextColour(Label11_, QColor(0xFF, 0, 0));
    const QString legends[3] = {QStringLiteral("PV"), QStringLiteral("OP"), QStringLiteral("SV")};
    const QColor legendColours[3] = {QColor(0xFF, 0, 0), QColor(0, 0, 0xFF), QColor(0, 0x80, 0)};
    const int legendY[3] = {6990, 7230, 7470};
    const int legendW[3] = {495, 465, 465};
    for (int i = 0; i < 3; ++i) {
        Label8_[i] = makeLabel(frame20, indexed("Label8", i), legends[i], twRect(90, legendY[i], legendW[i], 225));
        Label8_[i]->setFont(songti(9, true, true));
        setTextColour(Label8_[i], legendColours[i]);
        Label8_[i]->setVisible(i == 0);
    }
    Label9_ = makeLabel(frame20, QStringLiteral("Label9"), QStringLiteral("Y刻度"), twRect(90, 660, 495, 225));
    Label9_->setFont(songti(9));
    YKD_ = new QLineEdit(frame20);
    YKD_->setObjectName(QStringLiteral("YKD"));
    YKD_->setGeometry(twRect(540, 630, 615, 285));
    YKD_->setFont(songti(9, true, true));
    setBackground(YKD_, Qt::white);
    QPushButton* edit = makeButton(frame20, 26, QStringLiteral("修改Y刻度"), twRect(120, 990, 1065, 315));
    edit->setFont(songti(9));
    Label9_->hide();
    YKD_->hide();
    edit->hide();

    // Chart frame and surface.
    pt0_ = new QFrame(this);
    pt0_->setObjectName(QStringLiteral("pt0"));
    static_cast<QFrame*>(pt0_)->setFrameShape(QFrame::Box);
    pt0_->setGeometry(twRect(1620, 2310, 12050, 7510));
    setBackground(pt0_, QColor(0xC0, 0xC0, 0xFF));
    pt_ = new ChartSurface(pt0_);
    pt_->setObjectName(QStringLiteral("pt"));
    pt_->setGeometry(twRect(0, 30, 12035, 7412));
    pt_->clearImage(QColor(0xC0, 0xFF, 0xC0));

    // Time and date labels under the chart.
    const int timeX[9] = {1155, 2655, 4155, 5655, 7155, 8655, 10155, 11670, 13140};
    const int dateX[9] = {1050, 2550, 4050, 5550, 7050, 8550, 10050, 11580, 13050};
    for (int i = 0; i < 9; ++i) {
        const int y = (i == 1 || i == 2) ? 10065 : 10050;
        Label4_[i] = makeLabel(this, indexed("Label4", i), QStringLiteral("00:00:00"), twRect(timeX[i], y, 1200, 225));
        Label4_[i]->setFont(songti(10.5, true));
        setTextColour(Label4_[i], QColor(0x40, 0x40, 0x40));
        Label7_[i] =
            makeLabel(this, indexed("Label7", i), QStringLiteral("2001/07/19"), twRect(dateX[i], 10320, 1500, 285));
        Label7_[i]->setFont(songti(10.5, true, true));
        setTextColour(Label7_[i], QColor(0x40, 0x40, 0x40));
    }

    // Function buttons.
    QGroupBox* frame3 = makeFrame(QStringLiteral("Frame3"), QStringLiteral("功能"), twRect(13920, 2130, 1395, 7695));
    const std::pair<int, QString> buttons[7] = {{4, QStringLiteral("F1 缩小")}, {3, QStringLiteral("F2 放大")},
                                                {2, QStringLiteral("F3 打印")}, {5, QStringLiteral("F4 标尺")},
                                                {6, QStringLiteral("F5 选择")}, {7, QStringLiteral("F6 左移")},
                                                {8, QStringLiteral("F7 右移")}};
    const int buttonY[7] = {300, 1425, 2550, 3675, 4800, 5925, 7050};
    for (int i = 0; i < 7; ++i)
        makeButton(frame3, buttons[i].first, buttons[i].second, twRect(150, buttonY[i], 1095, 405));
    Command_[2]->setEnabled(false);
    Command_[6]->setEnabled(false);
}

void ssqx::buildButtonRow()
{
    QGroupBox* frame1 = makeFrame(QStringLiteral("Frame1"), QString(), twRect(240, 10680, 14955, 705));
    makeButton(frame1, 21, QStringLiteral("7310设置"), twRect(180, 210, 1095, 405));
    makeButton(frame1, 22, QStringLiteral("73HX设置"), twRect(3510, 210, 1095, 405));
    makeButton(frame1, 11, QStringLiteral("交流校准"), twRect(6840, 210, 1245, 405))->hide();
    makeButton(frame1, 12, QStringLiteral("直流校准"), twRect(10320, 210, 1095, 405))->hide();
    makeButton(frame1, 1, QStringLiteral("退出"), twRect(13650, 210, 1095, 405));

    // Status of the link and the database, in the free space between the buttons.
    statusField_ = makeLabel(frame1, QStringLiteral("StatusField"), QString(), twRect(4800, 165, 8640, 495));
    statusField_->setFrameShape(QFrame::Panel);
    statusField_->setFrameShadow(QFrame::Sunken);
    statusField_->setWordWrap(true);
    statusField_->setFont(songti(9));
    statusField_->setMargin(2);
    statusField_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ssqx::connectSignals()
{
    Timer1.setInterval(200);
    Timer2.setInterval(1000);
    Timer3.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &ssqx::DisplayTick);
    connect(&Timer2, &QTimer::timeout, this, &ssqx::ChartTick);
    connect(&Timer3, &QTimer::timeout, this, &ssqx::ClockTick);
    connect(Command_[1], &QPushButton::clicked, this, &ssqx::ExitProgram);
    connect(Command_[21], &QPushButton::clicked, this, [] { openConfigDialog(1); });
    connect(Command_[22], &QPushButton::clicked, this, [] { openConfigDialog(2); });
    // F3 "打印" has no action.
    connect(&StatusBoard::instance(), &StatusBoard::changed, this, &ssqx::showStatus);

    // The window sees every key before the focused control (and never consumes it).
    qApp->installEventFilter(this);
}

void ssqx::load(const QString& databasePath)
{
    // The Y scale (6000), the navigation state and the chart come with the
    // trend's start-up below.
    for (int i = 1; i <= 20; ++i)
        Combo1_->addItem(QStringLiteral("%1 ").arg(i));
    Combo1_->setCurrentIndex(0);
    Option1_[1]->setChecked(true);
    Option2_[0]->setChecked(true);
    for (int i = 1; i <= 16; ++i)
        Combo2_->addItem(QStringLiteral("%1 ").arg(i));
    Combo2_->setCurrentIndex(0);

    shared().LoggingActive = kFlagSet;

    db_ = std::make_unique<SampleDb>(QStringLiteral("main"));
    db_->open(databasePath);

    CloseBlocked = kFlagSet;

    ConnectionControls cc;
    cc.Combo1 = Combo1_;
    cc.Combo2 = Combo2_;
    cc.Option1 = Option1_;
    cc.Option2 = Option2_;
    cc.Command9 = Command_[9];
    cc.Command10 = Command_[10];
    cc.Command21 = Command_[21];
    strip_ = new ConnectionStrip(cc, this);

    TrendControls tc;
    tc.pt0 = pt0_;
    tc.pt = pt_;
    tc.Label4 = Label4_;
    tc.Label7 = Label7_;
    tc.dateLabel = Label2_[9];
    tc.timeLabel = Label2_[10];
    for (int i = 0; i < 9; ++i)
        tc.D_3W[i] = D_3W_[i];
    tc.Label5 = Label5_;
    tc.Label9 = Label9_;
    tc.YKD = YKD_;
    tc.Command26 = Command_[26];
    tc.hc = hc_;
    tc.Command2 = Command_[2];
    tc.Command3 = Command_[3];
    tc.Command4 = Command_[4];
    tc.Command5 = Command_[5];
    tc.Command6 = Command_[6];
    tc.Command7 = Command_[7];
    tc.Command8 = Command_[8];
    tc.displayTimer = &Timer1;
    trend_ = new Trend(tc, db_.get(), this);
    trend_->StartUp();

    showStatus();
    Timer1.start();
    Timer2.start();
    Timer3.start();
}

void ssqx::DisplayTick()
{
    if (trend_)
        trend_->DisplayTickSteps();
    const SharedState& s = shared();
    for (int i = 0; i <= 8; ++i)
        D_3W_[i]->setText(valueText(s.SampleValues[size_t(i)]));
    for (int i = 0; i < 2; ++i) {
        const bool alarm = s.CoilStates[size_t(i)] != 0;
        D_0R_[i]->setText(alarm ? QStringLiteral("有报警") : QStringLiteral("无报警"));
        setBackground(D_0R_[i], alarm ? kStateOnBackground : kStateBackground);
        const bool closed = s.InputStates[size_t(i)] != 0;
        D_1R_[i]->setText(closed ? QStringLiteral("闭合") : QStringLiteral("断开"));
        setBackground(D_1R_[i], closed ? kStateOnBackground : kStateBackground);
    }
}

void ssqx::ChartTick()
{
    reopenDatabaseWhenLost();
    if (trend_)
        trend_->ChartTick();
}

void ssqx::ClockTick()
{
    if (trend_ && trend_->RulerMode() == kFlagSet)
        return;
    const QDateTime now = appClock().now();
    Label2_[9]->setText(now.date().toString(QStringLiteral("MM-dd-yyyy")));
    Label2_[10]->setText(now.time().toString(QStringLiteral("HH:mm:ss")));
}

void ssqx::showStatus()
{
    const StatusBoard& board = StatusBoard::instance();
    statusField_->setText(board.text());
    QColor colour(Qt::black);
    switch (board.level()) {
    case StatusBoard::Level::Ok:
        colour = QColor(0, 0x60, 0);
        break;
    case StatusBoard::Level::Info:
        colour = QColor(Qt::black);
        break;
    case StatusBoard::Level::Warning:
        colour = QColor(0xA0, 0x50, 0);
        break;
    case StatusBoard::Level::Error:
        colour = QColor(0xC0, 0, 0);
        break;
    }
    setTextColour(statusField_, colour);
}

void ssqx::reopenDatabaseWhenLost()
{
    // The window's own connection comes back by itself once the file is usable
    // again (or was replaced under it); tried every few seconds, not on every tick.
    if (!db_ || CloseBlocked != kFlagSet)
        return;
    if (db_->isOpen() && db_->stillSameFile())
        return;
    if (++reopenCountdown_ < kReopenEveryTicks)
        return;
    reopenCountdown_ = 0;
    db_->open(db_->path());
}

void ssqx::closeDatabase()
{
    if (db_)
        db_->close();
}

void ssqx::ExitProgram()
{
    closeDatabase();
    CloseBlocked = kFlagClear;
    close();
    exitHook()();
}

void ssqx::closeEvent(QCloseEvent* event)
{
    if (CloseBlocked == kFlagSet) {
        // A close from the window frame is refused; the database connection and
        // the logging flag stay as they are, so the trend keeps running.
        event->ignore();
        return;
    }
    closeDatabase();
    shared().LoggingActive = kFlagClear;
    event->accept();
}

bool ssqx::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // A key event travels from the focused control up to its parents; act on it
        // once, where it is first delivered in this window.
        auto* w = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        const bool first = focus ? (w == focus) : (w == this);
        if (first && w->window() == this && isVisible()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape)
                ExitProgram();
            else if (trend_)
                trend_->HandleKey(key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ssqx::paintEvent(QPaintEvent*)
{
    // The fixed tick marks that frame the chart.
    QPainter p(this);
    p.setTransform(QTransform::fromScale(1.0 / kTwipsPerPixel, 1.0 / kTwipsPerPixel));
    QPen longPen(QColor(0xC0, 0, 0), 2);
    longPen.setCosmetic(true);
    QPen shortPen(QColor(0, 0, 0xFF), 1);
    shortPen.setCosmetic(true);
    const int longY[7] = {2340, 3585, 4815, 6060, 7305, 8535, 9780};
    const int shortY[6] = {2940, 4185, 5430, 6660, 7905, 9150};
    p.setPen(longPen);
    for (int y : longY) {
        p.drawLine(1380, y, 1590, y);
        if (y == 3585)
            p.drawLine(13680, y, 13890, y);
        else
            p.drawLine(13650, y, 13860, y);
    }
    const int longX[9] = {1650, 3150, 4635, 6135, 7635, 9120, 10620, 12120, 13620};
    for (int x : longX) {
        if (x == 4635)
            p.drawLine(x, 9780, x, 9960);
        else
            p.drawLine(x, 9810, x, 9990);
    }
    p.setPen(shortPen);
    for (int y : shortY) {
        p.drawLine(1500, y, 1620, y);
        p.drawLine(13650, y, 13800, y);
    }
    const int shortX[8] = {2400, 3900, 5385, 6885, 8370, 9870, 11370, 12870};
    for (int x : shortX) {
        if (x == 3900)
            p.drawLine(x, 9780, x, 9960);
        else
            p.drawLine(x, 9810, x, 9990);
    }
}
