// SPDX-License-Identifier: MIT
// The main window's buttons "7310设置" and "73HX设置": the main window gives way
// to the dialog and comes back on " Esc 返回", while the poller and the logger run on.
#include "app/startup.h"
#include "config/CONFIG1.h"
#include "config/CONFIG2.h"
#include "config/config_launch.h"
#include "core/meter_tables.h"
#include "fixtures/fake_link.h"
#include "logging/mscom.h"
#include "mainwin/ssqx.h"
#include "station/Met1.h"
#include "ui/ui_style.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestConfigLaunch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        installFontSubstitutions();
        ssqx::setExitHook([this] { ++exits_; });
    }

    void buttonsSwapTheWindows_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("7310设置") << 1;
        QTest::newRow("73HX设置") << 2;
    }

    void buttonsSwapTheWindows()
    {
        QFETCH(int, model);
        FakeLink fake;
        const QString db = dir_.filePath(QStringLiteral("samples%1.db").arg(model));
        ProgramWindows program(db, std::nullopt, &fake);
        ssqx& main = program.main();
        Met1& poller = program.poller();
        QVERIFY(program.logger());
        mscom& logger = *program.logger();
        poller.Timer1.start(); // as after "打开"
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        QPushButton* button = main.Command(model == 1 ? 21 : 22);
        QCOMPARE(button->text(), model == 1 ? QStringLiteral("7310设置") : QStringLiteral("73HX设置"));
        QTest::mouseClick(button, Qt::LeftButton);

        ConfigDialog* dialog = program.config().dialog(model);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!main.isVisible());
        QVERIFY(poller.Timer1.isActive());
        QVERIFY(logger.Timer1.isActive());

        // Esc in the dialog neither closes it nor ends the program.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::keyClick(dialog->Command11(), Qt::Key_Escape);
        QCOMPARE(exits_, 0);
        QVERIFY(dialog->isVisible());
        // The read-back goes on through the timer while the main window is away.
        QTRY_VERIFY_WITH_TIMEOUT(fake.countOf(QStringLiteral("Get_4X_D8")) >= 4, 20000);

        QPointer<ConfigDialog> watch(dialog);
        QTest::mouseClick(dialog->Command11(), Qt::LeftButton);
        QVERIFY(main.isVisible());
        QVERIFY(!program.config().config1() && !program.config().config2());
        QTRY_VERIFY(!watch);
        QVERIFY(poller.Timer1.isActive());
        QCOMPARE(exits_, 0);
        poller.Timer1.stop();
    }

private:
    QTemporaryDir dir_;
    int exits_ = 0;
};

QTEST_MAIN(TestConfigLaunch)
#include "test_config_launch.moc"
