// SPDX-License-Identifier: MIT
// Screenshots of the main window's trend for docs/: trend.png (the live window
// with a few hours of stored samples and samples arriving) and ruler.png (a
// history window with the ruler on and moved).
//
//   trend_shots [OUTPUT_FOLDER] [SECONDS]      (default: docs, 75)
//   trend_shots --fill FILE                    only fill FILE (a new database) and end
//
// Run it on a display (Xvfb is enough). It fills a temporary sample database
// with three hours of plausible readings ending now, starts the real main
// window and logger on it, and for SECONDS lets the logger store new samples.
// The readings come from a small model written into the shared tables twice a
// second, standing in for the poll cycle (no meter is needed).

#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "core/status_board.h"
#include "link/modbus_link.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"
#include "mainwin/ssqx.h"
#include "ui/ui_style.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <cstdio>

namespace {
constexpr double kPi = 3.14159265358979323846;

// Plausible readings at `t` seconds of the model's time: voltage, current,
// power, two energy counters, two transmitter outputs, the count, frequency.
std::array<float, 9> readingAt(double t)
{
    const double v = 221.0 + 3.0 * std::sin(2 * kPi * t / 1900.0) + 0.6 * std::sin(2 * kPi * t / 37.0);
    const double load = 4.2 + 1.6 * std::sin(2 * kPi * t / 2700.0) + 0.8 * (std::fmod(t, 1500.0) < 420.0 ? 1.0 : 0.0) +
                        0.15 * std::sin(2 * kPi * t / 13.0);
    const double p = v * load * 0.97;
    const double e1 = 1150.0 + t * 0.002;
    const double e2 = 1250.0 + t * 0.001;
    const double to1 = 4.0 + 16.0 * (v - 200.0) / 50.0; // mA
    const double to2 = 4.0 + 16.0 * load / 10.0;
    return {float(v),
            float(load),
            float(p),
            float(e1),
            float(e2),
            float(to1 * 30.0),
            float(to2 * 40.0),
            float(40 + t / 3600.0),
            float(50.0 + 0.02 * std::sin(t / 7.0))};
}

// Three hours of samples, one a second, ending a second before `end`, with a
// pause of ten minutes two minutes before the end (the logger was not running).
bool fillDatabase(const QString& path, const QDateTime& end, int32_t* lastId)
{
    {
        SampleDb create(QStringLiteral("shots-create"));
        if (!create.open(path))
            return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shots-fill"));
        db.setDatabaseName(path);
        if (db.open()) {
            db.transaction();
            QSqlQuery q(db);
            ok = q.prepare(QStringLiteral("INSERT INTO pv_data VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
            const int count = 3 * 3600;
            int32_t id = 0;
            for (int j = count; ok && j >= 1; --j) {
                int back = j;
                if (j > 120)
                    back += 600; // the pause
                const QDateTime at = end.addSecs(-back);
                const auto r = readingAt(double(at.toSecsSinceEpoch() % 86400));
                q.bindValue(0, ++id);
                q.bindValue(1, dateSerial(at.date()));
                q.bindValue(2, dayFraction(at.time()));
                for (int c = 0; c < 8; ++c)
                    q.bindValue(3 + c, double(r[size_t(c)]));
                ok = q.exec();
            }
            QSqlQuery v(db);
            ok = ok && v.exec(QStringLiteral("DELETE FROM sl_void")) &&
                 v.prepare(QStringLiteral("INSERT INTO sl_void VALUES (?,?,?)"));
            if (ok) {
                v.bindValue(0, id);
                v.bindValue(1, id);
                v.bindValue(2, end.date().month());
                ok = v.exec();
            }
            ok = ok && db.commit();
            *lastId = id;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("shots-fill"));
    return ok;
}

void runEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool save(QWidget* w, const QString& path)
{
    runEvents(400);
    QPixmap shot;
    if (QScreen* screen = w->screen(); screen && QGuiApplication::platformName() == QLatin1String("xcb"))
        shot = screen->grabWindow(w->winId());
    if (shot.isNull() || shot.size() != w->size())
        shot = w->grab();
    if (!shot.save(path)) {
        std::fprintf(stderr, "trend_shots: cannot write %s\n", // untranslated: a tool of the developers
                     qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A key pressed in the main window, as the keyboard delivers it.
void pressKey(QWidget* window, int key)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    runEvents(300);
}

void doubleClick(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    installFontSubstitutions();
    if (argc > 2 && QByteArray(argv[1]) == "--fill") {
        int32_t last = 0;
        const bool filled = fillDatabase(QString::fromLocal8Bit(argv[2]), appClock().now(), &last);
        std::printf("%s: %d samples\n", argv[2], int(last));
        return filled ? 0 : 1;
    }
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 75;
    QDir().mkpath(folder);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Redarur.db"));
    int32_t lastId = 0;
    if (!dir.isValid() || !fillDatabase(path, appClock().now(), &lastId)) {
        std::fprintf(stderr, "trend_shots: cannot fill %s\n", // untranslated: a tool of the developers
                     qPrintable(path));
        return 1;
    }

    // The window's meter: no link; readings of the model, where the poll cycle would put them.
    MeterTables meter;
    StatusBoard board;
    ClosedLink link;
    auto feed = [&meter] {
        const auto r = readingAt(double(appClock().now().toSecsSinceEpoch() % 86400));
        for (int c = 0; c < 9; ++c)
            meter.SampleValues[size_t(c)] = r[size_t(c)];
        ++meter.quantityReads; // as a poll cycle that read them
    };
    QTimer readings;
    QObject::connect(&readings, &QTimer::timeout, feed);
    readings.start(500);
    feed();

    auto* main = new ssqx(path, WindowMeter{meter, link, board});
    main->move(0, 0);
    main->show();
    new mscom(meter, path, board.databaseSink(), &app);
    runEvents(1000);

    // A Y scale that suits these readings, set through the editor.
    if (auto* top = main->findChild<QLabel*>(QStringLiteral("Label5(5)")))
        doubleClick(top);
    if (auto* box = main->findChild<QLineEdit*>(QStringLiteral("YKD")))
        box->setText(QStringLiteral("1500"));
    if (auto* apply = main->findChild<QPushButton*>(QStringLiteral("Command26")))
        apply->click();

    runEvents(seconds * 1000);
    bool ok = save(main, QDir(folder).filePath(QStringLiteral("trend.png")));

    // One page back at level 2, the ruler on, moved over the chart.
    pressKey(main, Qt::Key_F1);
    pressKey(main, Qt::Key_F7);
    pressKey(main, Qt::Key_F4);
    if (auto* slider = main->findChild<QSlider*>(QStringLiteral("hc"))) {
        for (int i = 0; i < 60; ++i)
            pressKey(slider, Qt::Key_Right); // 75 a step at level 2
    }
    ok = save(main, QDir(folder).filePath(QStringLiteral("ruler.png"))) && ok;
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1); // as the program ends: no orderly teardown of the windows
}
