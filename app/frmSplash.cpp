// SPDX-License-Identifier: MIT
#include "app/frmSplash.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include "app/startup.h"
#include "core/twips.h"
#include "ui/ui_style.h"

namespace {
// Holds the one action shared by every splash. The function-local static is built on first use
// with startMainWindows, and the returned reference lets setStartUpAction replace it in place.
std::function<void()>& startUpAction()
{
    static std::function<void()> action = startMainWindows;
    return action;
}
} // namespace

void frmSplash::setStartUpAction(std::function<void()> action)
{
    // Takes effect only if set before startUpTick runs; an empty function makes that tick start
    // nothing.
    startUpAction() = std::move(action);
}

frmSplash::frmSplash(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSplash"));
    // No border, no title bar, not in the taskbar.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twSize(14985, 5220));
    setWindowIcon(QIcon(QStringLiteral(":/vx7310/icon.svg")));
    setBackground(this, Qt::black);

    // Sized in device pixels: at a ratio of 2 the pixmap is twice the widget's width and height.
    // The ratio is set only after painting, so the SVG fills all of it.
    picture_ = QPixmap(size() * devicePixelRatioF());
    picture_.fill(Qt::black);
    QSvgRenderer renderer(QStringLiteral(":/vx7310/splash.svg"));
    // Without a valid SVG the picture stays plain black.
    if (renderer.isValid()) {
        QPainter p(&picture_);
        renderer.render(&p);
    }
    picture_.setDevicePixelRatio(devicePixelRatioF());

    label1_ = new QLabel(tr("系统正在初始化数据引擎，请稍后。。。。。。"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setGeometry(twRect(5610, 1680, 7005, 735));
    label1_->setAlignment(Qt::AlignCenter);
    label1_->setFont(songti(15));
    label1_->setAttribute(Qt::WA_TranslucentBackground);
    setTextColour(label1_, Qt::white);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }

    Timer2.setInterval(200);
    Timer1.setInterval(100);
    connect(&Timer2, &QTimer::timeout, this, &frmSplash::splashTick);
    connect(&Timer1, &QTimer::timeout, this, &frmSplash::startUpTick);
    Timer2.start();
}

frmSplash::~frmSplash() = default;

void frmSplash::splashTick()
{
    ++SplashTicks;
    // Ticks 1 to 6 return here; the 7th, at about 7 × 200 = 1400 ms, hands over to Timer1, which
    // fires 100 ms later.
    if (SplashTicks <= 6)
        return;
    Timer2.stop();
    SplashTicks = 0;
    Timer1.start();
}

void frmSplash::startUpTick()
{
    Timer2.stop();
    // Timer1 repeats, so it must stop before the action, which could otherwise be started again if
    // it lets events run.
    Timer1.stop();
    // Unload the splash; it is never shown again.
    hide();
    // Deferred because this slot is running from Timer1, a member of the object being deleted.
    deleteLater();
    if (auto& action = startUpAction())
        action();
}

void frmSplash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(rect(), picture_);
}

// The splash ignores every key.
void frmSplash::keyPressEvent(QKeyEvent* event)
{
    // Accepting keeps the key from passing on to a parent widget.
    event->accept();
}
void frmSplash::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}
