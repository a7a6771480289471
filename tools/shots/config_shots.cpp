// SPDX-License-Identifier: MIT
// Screenshots of the two configuration dialogs, every page, for docs/.
//
//   config_shots [OUTPUT_FOLDER]      (default: docs)
//
// Run it on a display (Xvfb is enough). Saves config1-<page>.png and
// config2-<page>.png, <page> being relays, transmitters, input, communication,
// in the language of the environment as the window program chooses it
// (LANGUAGE=en: English, and the names end in -en: config1-relays-en.png).
// The read-back labels show a sample set-up, read from a stand-in meter in
// this program (no real meter is asked).

#include "config/CONFIG1.h"
#include "config/CONFIG2.h"
#include "config/config_launch.h"
#include "core/language.h"
#include "core/meter_tables.h"
#include "link/modbus_link.h"
#include "ui/ui_style.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QWindow>
#include <cstdio>

namespace {

// Lets events run for about `ms` milliseconds.
void runEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool waitExposed(QWidget* w, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (w->windowHandle() && w->windowHandle()->isExposed())
            return true;
        runEvents(20);
    }
    return false;
}

// A plausible set-up of a meter, registers 1 to 27 in elements 0 to 26.
void fillSampleSetup(ConfigDialog::Registers& r)
{
    const int32_t values[kParamCount] = {1,  11000, 10500, 2, 1200, 1000, 1, 0, 10000, 0, 1, 0, 10000, 1,
                                         31, 3,     2,     0, 500,  1,    5, 1, 1,     0, 0, 1, 0};
    for (int i = 0; i < kParamCount; ++i)
        r[size_t(i)] = values[i];
}

// A meter that holds the sample set-up and answers every block read with it
// (no port: the shots need no line). Everything else fails.
class SampleSetupLink final : public ModbusLink {
public:
    SampleSetupLink() { fillSampleSetup(registers_); }
    int32_t OpenPort_Modbus(int32_t, int32_t, int32_t) override { return 0; }
    int32_t ClosePort_Modbus(int32_t) override { return 0; }
    float Get_3X_DR8(int32_t, int32_t, int32_t, float*) override { return -1.0f; }
    int32_t Get_3X_D1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_4X_D1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_4X_D8(int32_t, int32_t, int32_t first, int32_t* buf) override
    {
        if (first < 1 || first + 7 > int32_t(registers_.size()))
            return -1;
        for (int k = 0; k < 8; ++k)
            buf[k] = registers_[size_t(first - 1 + k)];
        return 0;
    }
    int32_t Get_0X_Bit1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_1X_Bit1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Set_4X_D1(int32_t, int32_t, int32_t, int32_t) override { return kNotWritten; }
    LinkCondition condition() const override { return LinkCondition::Answering; }

private:
    ConfigDialog::Registers registers_{};
};

bool saveShots(ConfigDialog* dialog, const QString& folder, int model, const QString& suffix)
{
    static const char* const names[kPageCount] = {"relays", "transmitters", "input", "communication"};
    dialog->Timer1().stop();
    dialog->readBack();
    if (!waitExposed(dialog, 10000)) {
        std::fprintf(stderr, "config_shots: window not exposed\n"); // untranslated: a tool of the developers
        return false;
    }
    bool ok = true;
    for (int page = 0; page < kPageCount; ++page) {
        dialog->SSTab1()->setCurrentIndex(page);
        runEvents(300);
        QPixmap shot;
        if (QScreen* screen = dialog->screen(); screen && QGuiApplication::platformName() == QLatin1String("xcb"))
            shot = screen->grabWindow(dialog->winId());
        if (shot.isNull() || shot.size() != dialog->size())
            shot = dialog->grab();
        const QString path = QDir(folder).filePath(
            QStringLiteral("config%1-%2%3.png").arg(model).arg(QLatin1String(names[page]), suffix));
        if (!shot.save(path)) {
            std::fprintf(stderr, "config_shots: cannot write %s\n", // untranslated: a tool of the developers
                         qPrintable(path));
            ok = false;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    installFontSubstitutions();
    useLanguage(languageFromEnvironment(), {QStringLiteral("logger"), QStringLiteral("window")});
    const QString suffix = currentLanguage() == Language::English ? QStringLiteral("-en") : QString();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(folder);

    bool ok = true;
    MeterTables readings;
    SampleSetupLink link;
    ConfigLauncher launcher(nullptr, readings, link);
    for (int model : {1, 2}) {
        launcher.open(model);
        ConfigDialog* dialog = launcher.dialog(model);
        if (!dialog)
            return 1;
        dialog->move(0, 0);
        ok = saveShots(dialog, folder, model, suffix) && ok;
        dialog->returnToMain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return ok ? 0 : 1;
}
