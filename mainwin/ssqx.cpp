// SPDX-License-Identifier: MIT
#include "mainwin/ssqx.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "core/status_board.h"
#include "core/twips.h"
#include "logging/logger_lock.h"
#include "logging/sample_db.h"
#include "mainwin/chart_surface.h"
#include "mainwin/connection_strip.h"
#include "mainwin/trend.h"
#include "mainwin/trend_area.h"
#include "ui/controls.h"
#include "ui/trend_palette.h"
#include "ui/ui_style.h"

namespace {
const QColor kStateBackground(0xC0, 0xFF, 0xFF);
const QColor kStateOnBackground(0xFF, 0xC0, 0xC0);

// A field whose text changes while the window runs keeps its place and size:
// a new text then asks nobody to lay the field out again (without a fixed size
// each new text posts a layout request to the field's parent).
void keepSize(QLabel* field)
{
    field->setFixedSize(field->size());
}

// The font of the clock labels.
QFont clockLabelFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(10.5);
    f.setBold(true);
    f.setItalic(true);
    return f;
}

// A clock label Label2(index): red on the clock's green, boxed, centred.
QLabel* makeClockLabel(QWidget* parent, int index, const QRect& geometry, const QFont& font)
{
    QLabel* l = makeLabel(parent, indexed("Label2", index), QString(), geometry);
    setBackground(l, trendpalette::clockBackground());
    setTextColour(l, QColor(0xFF, 0, 0));
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(font);
    keepSize(l);
    return l;
}

// One field of the live value panel and its caption.
struct PanelField {
    const char* name; // D_3W, D_1R or D_0R
    int index;
    int x, y;
    int captionIndex; // Label1(k) or Label10(k)
    bool stateCaption;
    const char* caption;  // source text, context "ssqx"
    QColor captionColour; // invalid: black
    int cx, cy, cw, ch;
    bool value() const { return QLatin1String(name) == QLatin1String("D_3W"); }
};

// The live value panel, in the order of its controls.
const std::vector<PanelField>& panelFields()
{
    const QColor none;
    static const std::vector<PanelField> fields = {
        {"D_3W", 0, 1680, 210, 2, false, QT_TRANSLATE_NOOP("ssqx", "电压"), QColor(0xFF, 0, 0), 1110, 240, 585, 195},
        {"D_1R", 0, 4920, 210, 0, true, QT_TRANSLATE_NOOP("ssqx", "输入开关1"), none, 4050, 240, 885, 255},
        {"D_3W", 1, 7590, 210, 4, false, QT_TRANSLATE_NOOP("ssqx", "电流"), QColor(0, 0, 0xFF), 7080, 240, 495, 195},
        {"D_0R", 0, 10935, 210, 2, true, QT_TRANSLATE_NOOP("ssqx", "报警1"), none, 10380, 240, 555, 255},
        {"D_3W", 2, 13500, 210, 3, false, QT_TRANSLATE_NOOP("ssqx", "功率"), QColor(0, 0x80, 0), 13020, 240, 465, 195},
        {"D_3W", 3, 1680, 570, 5, false, QT_TRANSLATE_NOOP("ssqx", "累积电能1"), QColor(0xC0, 0, 0), 840, 600, 825,
         195},
        {"D_1R", 1, 4935, 570, 1, true, QT_TRANSLATE_NOOP("ssqx", "输入开关2"), none, 4050, 600, 885, 255},
        {"D_3W", 4, 7590, 570, 6, false, QT_TRANSLATE_NOOP("ssqx", "累积电能2"), QColor(0, 0, 0xC0), 6630, 600, 945,
         195},
        {"D_0R", 1, 10950, 570, 3, true, QT_TRANSLATE_NOOP("ssqx", "报警2"), none, 10380, 600, 555, 255},
        {"D_3W", 8, 13500, 570, 7, false, QT_TRANSLATE_NOOP("ssqx", "频率"), QColor(0, 0x40, 0), 13020, 600, 495, 195},
        {"D_3W", 5, 1680, 930, 8, false, QT_TRANSLATE_NOOP("ssqx", "变送输出1"), QColor(0xFF, 0, 0xFF), 840, 960, 825,
         195},
        {"D_3W", 6, 7590, 930, 9, false, QT_TRANSLATE_NOOP("ssqx", "变送输出2"), QColor(0xFF, 0, 0xFF), 6630, 960, 945,
         195},
        {"D_3W", 7, 10950, 960, 10, false, QT_TRANSLATE_NOOP("ssqx", "电能累积次数"), QColor(0xFF, 0, 0xFF), 9960, 990,
         945, 195},
    };
    return fields;
}

// The field and its caption in `frame`.
std::pair<QLabel*, QLabel*> makePanelField(QWidget* frame, const PanelField& f)
{
    QLabel* field =
        makeLabel(frame, indexed(f.name, f.index), QString(), twRect(f.x, f.y, f.value() ? 1500 : 1005, 285));
    field->setFrameShape(QFrame::Box);
    field->setFont(songti(9, false, true));
    setBackground(field, f.value() ? trendpalette::valueBackground() : kStateBackground);
    setTextColour(field, Qt::black);
    keepSize(field);
    QLabel* caption = makeLabel(frame, indexed(f.stateCaption ? "Label10" : "Label1", f.captionIndex),
                                QCoreApplication::translate("ssqx", f.caption), twRect(f.cx, f.cy, f.cw, f.ch));
    caption->setFont(songti(9));
    setTextColour(caption, f.captionColour.isValid() ? f.captionColour : QColor(Qt::black));
    shrinkToFit(caption);
    return {field, caption};
}

std::function<void()>& exitHook()
{
    static std::function<void()> hook = [] { QCoreApplication::exit(0); };
    return hook;
}

} // namespace

void ssqx::setExitHook(std::function<void()> hook)
{
    exitHook() = std::move(hook);
}

ssqx::ssqx(const QString& databasePath, WindowMeter meter, Met1* poller, QWidget* parent, DatabaseRole role)
    : QWidget(parent), meter_(meter), role_(role), poller_(poller)
{
    setObjectName(QStringLiteral("ssqx"));
    setWindowTitle(tr("VX7310单相多功能表"));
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
    qApp->removeEventFilter(this);
}

QPushButton* ssqx::makeButton(QWidget* parent, int number, const QString& text, QRect geometry)
{
    QPushButton* b = makeCommand(parent, number, text, geometry);
    Command_.insert(number, b);
    return b;
}

void ssqx::buildConnectionStrip()
{
    strip_ = ConnectionStrip::build(this);
    Combo1_ = strip_.Combo1;
    Combo2_ = strip_.Combo2;
    Option1_ = strip_.Option1;
    Option2_ = strip_.Option2;
    Command_.insert(9, strip_.Command9);
    Command_.insert(10, strip_.Command10);
    for (int i = 0; i < 2; ++i)
        Label1_.insert(i, findChild<QLabel*>(indexed("Label1", i)));
}

void ssqx::buildClockAndPanel()
{
    // Clock and model field.
    const QFont clockFont = clockLabelFont();
    for (const auto& [index, geometry] :
         {std::pair{9, twRect(12750, 30, 1245, 285)}, std::pair{10, twRect(14010, 30, 1305, 285)}})
        Label2_.insert(index, makeClockLabel(this, index, geometry, clockFont));
    Label1_.insert(27, makeLabel(this, indexed("Label1", 27), tr("型号"), twRect(13260, 420, 465, 195)));
    setTextColour(Label1_[27], Qt::black);
    QLabel* model = makeLabel(this, indexed("D_3W", 25), QString(), twRect(13800, 390, 1350, 285));
    setBackground(model, trendpalette::valueBackground());
    model->setFrameShape(QFrame::Box);
    model->setFont(songti(9, false, true));
    keepSize(model);
    D_3W_.insert(25, model);

    // Live value panel: each field with its caption, from the table.
    QGroupBox* frame4 = makeFrame(this, QStringLiteral("Frame4"), tr("真有效值测量"), twRect(-30, 630, 15315, 1335));
    frame4->setFont(songti(9, true, true));
    setFrameCaptionColour(frame4, QColor(0, 0, 0xFF));
    for (const PanelField& f : panelFields()) {
        const auto [field, caption] = makePanelField(frame4, f);
        if (f.value()) {
            D_3W_.insert(f.index, field);
            panelValues_[size_t(f.index)].field = field;
        } else if (f.name[2] == '1')
            D_1R_[f.index] = field;
        else
            D_0R_[f.index] = field;
        if (f.stateCaption)
            Label10_[f.captionIndex] = caption;
        else
            Label1_.insert(f.captionIndex, caption);
    }
}

void ssqx::buildTrendArea()
{
    area_ = std::make_unique<TrendArea>(TrendArea::build(this));
    for (int n : {2, 3, 4, 5, 6, 7, 8, 26})
        Command_.insert(n, area_->Command[size_t(n)]);
}

void ssqx::buildButtonRow()
{
    QGroupBox* frame1 = makeFrame(this, QStringLiteral("Frame1"), QString(), twRect(240, 10680, 14955, 705));
    makeButton(frame1, 21, tr("7310设置"), twRect(180, 210, 1095, 405));
    makeButton(frame1, 22, tr("73HX设置"), twRect(3510, 210, 1095, 405));
    makeButton(frame1, 11, tr("交流校准"), twRect(6840, 210, 1245, 405))->hide();
    makeButton(frame1, 12, tr("直流校准"), twRect(10320, 210, 1095, 405))->hide();
    makeButton(frame1, 1, tr("退出"), twRect(13650, 210, 1095, 405));

    // Status of the link, the database and the broker, in the free space between
    // the buttons: two lines of text, three in a smaller font when it holds more.
    statusField_ = makeLabel(frame1, QStringLiteral("StatusField"), QString(), twRect(4800, 45, 8640, 645));
    statusField_->setFrameShape(QFrame::Panel);
    statusField_->setFrameShadow(QFrame::Sunken);
    statusField_->setWordWrap(true);
    statusField_->setFont(songti(9));
    statusField_->setMargin(1);
    statusField_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ssqx::connectSignals()
{
    Timer1.setInterval(200);
    Timer2.setInterval(1000);
    Timer3.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &ssqx::displayTick);
    connect(&Timer2, &QTimer::timeout, this, &ssqx::chartTick);
    connect(&Timer3, &QTimer::timeout, this, &ssqx::clockTick);
    connect(Command_[1], &QPushButton::clicked, this, &ssqx::exitProgram);
    connect(Command_[21], &QPushButton::clicked, this, [this] { emit configRequested(1); });
    connect(Command_[22], &QPushButton::clicked, this, [this] { emit configRequested(2); });
    // F3 "打印" has no action.
    connect(&meter_.board, &StatusBoard::changed, this, &ssqx::showStatus);

    // The window sees every key before the focused control (and never consumes it).
    qApp->installEventFilter(this);
}

void ssqx::load(const QString& databasePath)
{
    // The Y scale (6000), the navigation state and the chart come with the
    // trend's start-up below.
    // The port and address lists and the line settings come preset with the
    // connection strip's controls.
    meter_.readings.LoggingActive = kFlagSet;
    CloseBlocked = kFlagSet;

    ConnectionControls cc = strip_;
    cc.Command21 = Command_[21];
    connection_ = new ConnectionStrip(cc, meter_.readings, meter_.link, poller_, this);
    connect(connection_, &ConnectionStrip::opened, this, &ssqx::linkOpened);

    loadDatabase(databasePath);
    Timer1.start();
    Timer2.start();
    Timer3.start();
}

void ssqx::loadDatabase(const QString& databasePath)
{
    db_ = std::make_unique<SampleDb>(QStringLiteral("main"));
    db_->setViewOnly(role_ == DatabaseRole::Viewed);
    db_->open(databasePath);

    TrendControls tc = area_->controls();
    tc.dateLabel = Label2_[9];
    tc.timeLabel = Label2_[10];
    for (int i = 0; i < 9; ++i)
        tc.D_3W[i] = D_3W_[i];
    tc.displayTimer = &Timer1;
    trend_ = new Trend(tc, db_.get(), meter_.readings, this);
    trend_->setFollowFile(role_ == DatabaseRole::Viewed);
    trend_->startUp();
    if (role_ == DatabaseRole::Viewed)
        showViewerStatus();

    showStatus();
}

QString ssqx::databasePath() const
{
    return db_ ? db_->path() : QString();
}

void ssqx::switchDatabase(const QString& databasePath, DatabaseRole role)
{
    if (db_ && role == role_ && QFileInfo(databasePath).absoluteFilePath() == QFileInfo(db_->path()).absoluteFilePath())
        return;
    delete trend_;
    trend_ = nullptr;
    db_.reset();
    role_ = role;
    // What the panel showed of the other file counts for nothing here.
    stored_ = StoredSample{};
    panelNote_.clear();
    ticksSinceRead_ = -1;
    reopenCountdown_ = 0;
    if (role_ != DatabaseRole::Viewed)
        meter_.board.setDatabase(QString(), StatusLevel::Info);
    loadDatabase(databasePath);
}

void ssqx::displayTick()
{
    if (trend_)
        trend_->displayTickSteps();
    if (panelShowsStoredSample()) {
        showStoredSample();
        return;
    }
    if (!panelNote_.isEmpty()) {
        panelNote_.clear();
        showViewerStatus();
    }
    const MeterTables& s = meter_.readings;
    for (int i = 0; i <= 8; ++i)
        showPanelValue(i, s.SampleValues[size_t(i)]);
    for (int i = 0; i < 2; ++i) {
        const bool alarm = s.CoilStates[size_t(i)] != 0;
        D_0R_[i]->setText(alarm ? tr("有报警") : tr("无报警"));
        setBackground(D_0R_[i], alarm ? kStateOnBackground : kStateBackground);
        const bool closed = s.InputStates[size_t(i)] != 0;
        D_1R_[i]->setText(closed ? tr("闭合") : tr("断开"));
        setBackground(D_1R_[i], closed ? kStateOnBackground : kStateBackground);
    }
}

bool ssqx::panelShowsStoredSample()
{
    if (role_ != DatabaseRole::Viewed)
        return false;
    const bool open = connection_ && connection_->isOpen();
    const uint32_t reads = meter_.readings.quantityReads;
    if (!open || !linkWasOpen_) {
        // Closed, or just opened: what was read before counts for nothing.
        ticksSinceRead_ = -1;
    } else if (reads != seenReads_) {
        ticksSinceRead_ = 0;
    } else if (ticksSinceRead_ >= 0 && ticksSinceRead_ <= kFreshTicks) {
        ++ticksSinceRead_;
    }
    seenReads_ = reads;
    linkWasOpen_ = open;
    return ticksSinceRead_ < 0 || ticksSinceRead_ > kFreshTicks;
}

void ssqx::showStoredSample()
{
    StoredSample& st = stored_;
    if (!db_ || !db_->isOpen()) {
        // The status says why the file cannot be read; once it can, its
        // newest row is read afresh.
        st = StoredSample{};
    } else {
        // The newest id the trend has seen in the file (it follows the file
        // at the start of each display tick); its row is read once per new id.
        const int32_t newest = trend_ ? trend_->buffer().LastSampleId : 0;
        const bool inRing = newest >= 1 && newest <= SampleDb::kRingSize;
        QList<QVariantList> rows;
        // A read that fails is tried again at the next tick; until then the
        // panel keeps the sample it shows, and the status keeps its moment.
        if (newest != st.id && (!inRing || db_->readWindow(newest, 1, &rows))) {
            st = StoredSample{};
            st.id = newest;
            if (!rows.isEmpty()) {
                const QVariantList& row = rows.first();
                st.found = true;
                st.date = row.value(1).toDouble();
                st.time = row.value(2).toDouble();
                for (int c = 0; c < 8; ++c) {
                    const QVariant field = row.value(3 + c);
                    bool ok = false;
                    const float v = field.isNull() ? 0.0f : field.toFloat(&ok);
                    if (ok && !std::isnan(v))
                        st.values[size_t(c)] = v;
                }
            }
        }
    }

    for (int i = 0; i <= 8; ++i) {
        const std::optional<float> v = i < 8 ? st.values[size_t(i)] : std::nullopt;
        if (v)
            showPanelValue(i, *v);
        else
            panelValues_[size_t(i)].field->clear();
    }
    // Switch inputs and alarms are not stored: nothing to show.
    for (QLabel* field : {D_0R_[0], D_0R_[1], D_1R_[0], D_1R_[1]}) {
        field->clear();
        setBackground(field, kStateBackground);
    }

    QString note;
    if (st.found) {
        const QString moment = dateText(st.date) + u' ' + timeText(st.time);
        const bool any = std::any_of(st.values.begin(), st.values.end(), [](const auto& v) { return v.has_value(); });
        note = any ? tr("面板显示 %1 存储的样本").arg(moment) : tr("%1 存储的样本无测量值，面板为空").arg(moment);
    } else if (st.id >= 0) {
        note = tr("文件中尚无样本，面板为空");
    }
    if (note != panelNote_) {
        panelNote_ = note;
        showViewerStatus();
    }
}

void ssqx::showPanelValue(int i, float v)
{
    // Five ticks a second, a new value twice a second at most.
    PanelValue& p = panelValues_[size_t(i)];
    if (!p.made || std::memcmp(&p.value, &v, sizeof v) != 0) {
        p.value = v;
        p.text = valueText(v);
        p.made = true;
    }
    p.field->setText(p.text);
}

void ssqx::chartTick()
{
    reopenDatabaseWhenLost();
    if (role_ == DatabaseRole::Viewed)
        showViewerStatus();
    if (trend_)
        trend_->chartTick();
}

void ssqx::clockTick()
{
    if (trend_ && trend_->RulerMode())
        return;
    const QDateTime now = appClock().now();
    // The date's text is made once a day.
    if (now.date() != clockDate_ || clockDateText_.isNull()) {
        clockDate_ = now.date();
        clockDateText_ = clockDate_.toString(QStringLiteral("MM-dd-yyyy"));
    }
    Label2_[9]->setText(clockDateText_);
    Label2_[10]->setText(now.time().toString(QStringLiteral("HH:mm:ss")));
}

void ssqx::showStatus()
{
    const StatusBoard& board = meter_.board;
    statusField_->setText(board.text());
    fitWrappedText(statusField_, 9);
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

void ssqx::showViewerStatus()
{
    StatusBoard& board = meter_.board;
    if (!db_->isOpen()) {
        board.setDatabase(tr("查看的数据库无法读取：%1").arg(QDir::toNativeSeparators(db_->path())),
                          StatusLevel::Error);
        return;
    }
    const QString note = panelNote_.isEmpty() ? QString() : tr("；") + panelNote_;
    if (LoggerLock::heldByOther(db_->path())) {
        board.setDatabase(tr("另一个程序正在记录此数据库，本窗口只查看") + note, StatusLevel::Info);
    } else {
        // The other logger has stopped; this window does not take its place
        // (the service may be restarting and would find the file taken).
        board.setDatabase(tr("记录此数据库的程序已停止，本窗口只查看，不记录") + note, StatusLevel::Warning);
    }
}

void ssqx::closeDatabase()
{
    if (db_)
        db_->close();
}

void ssqx::exitProgram()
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
    meter_.readings.LoggingActive = kFlagClear;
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
                exitProgram();
            else if (trend_)
                trend_->handleKey(key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {
// The fixed tick marks that frame the chart, in twips, in the order they are
// drawn: long marks (red) and short ones (blue).
struct TickMark {
    bool isLong;
    QLine line;
};
const std::vector<TickMark>& tickMarks()
{
    static const std::vector<TickMark> marks = [] {
        std::vector<TickMark> m;
        for (int y : {2340, 3585, 4815, 6060, 7305, 8535, 9780}) {
            m.push_back({true, QLine(1380, y, 1590, y)});
            m.push_back({true, y == 3585 ? QLine(13680, y, 13890, y) : QLine(13650, y, 13860, y)});
        }
        for (int x : {1650, 3150, 4635, 6135, 7635, 9120, 10620, 12120, 13620})
            m.push_back({true, x == 4635 ? QLine(x, 9780, x, 9960) : QLine(x, 9810, x, 9990)});
        for (int y : {2940, 4185, 5430, 6660, 7905, 9150}) {
            m.push_back({false, QLine(1500, y, 1620, y)});
            m.push_back({false, QLine(13650, y, 13800, y)});
        }
        for (int x : {2400, 3900, 5385, 6885, 8370, 9870, 11370, 12870})
            m.push_back({false, x == 3900 ? QLine(x, 9780, x, 9960) : QLine(x, 9810, x, 9990)});
        return m;
    }();
    return marks;
}
} // namespace

void ssqx::paintEvent(QPaintEvent* event)
{
    // Where the marks lie, in pixels (widened by a few pixels for the pens):
    // a repaint elsewhere (beneath the status field, a caption or a frame)
    // leaves them alone and needs no painter.
    static const QRegion covered = [] {
        QRegion r;
        for (const TickMark& m : tickMarks()) {
            const QRect twips = QRect(m.line.p1(), m.line.p2()).normalized();
            r += QRect(QPoint(twips.left() / kTwipsPerPixel, twips.top() / kTwipsPerPixel),
                       QPoint(twips.right() / kTwipsPerPixel + 1, twips.bottom() / kTwipsPerPixel + 1))
                     .adjusted(-3, -3, 3, 3);
        }
        return r;
    }();
    if (!event->region().intersects(covered))
        return;
    QPainter p(this);
    p.setTransform(QTransform::fromScale(1.0 / kTwipsPerPixel, 1.0 / kTwipsPerPixel));
    QPen longPen(QColor(0xC0, 0, 0), 2);
    longPen.setCosmetic(true);
    QPen shortPen(QColor(0, 0, 0xFF), 1);
    shortPen.setCosmetic(true);
    for (const TickMark& m : tickMarks()) {
        p.setPen(m.isLong ? longPen : shortPen);
        p.drawLine(m.line);
    }
}

QLabel* ssqx::Label4(int i) const
{
    return area_->Label4[size_t(i)];
}
QLabel* ssqx::Label5(int i) const
{
    return area_->Label5[size_t(i)];
}
QLabel* ssqx::Label6(int i) const
{
    return area_->Label6[size_t(i)];
}
QLabel* ssqx::Label7(int i) const
{
    return area_->Label7[size_t(i)];
}
QLabel* ssqx::Label8(int i) const
{
    return area_->Label8[size_t(i)];
}
QSlider* ssqx::hc() const
{
    return area_->hc;
}
ChartSurface* ssqx::pt() const
{
    return area_->pt;
}
QWidget* ssqx::pt0() const
{
    return area_->pt0;
}
QLineEdit* ssqx::YKD() const
{
    return area_->YKD;
}
