#include "logging/mscom.h"

#include "app/windows.h"
#include "logging/sample_db.h"

mscom::mscom(const QString& databasePath, QObject* parent) : QObject(parent)
{
    Q_UNUSED(databasePath);
    windows().logger = this;
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, &mscom::LoggerTick);
}

mscom::~mscom()
{
    if (windows().logger == this)
        windows().logger = nullptr;
}

void mscom::LoggerTick()
{
    // The logging step comes with the sample database.
}

qint64 mscom::okitime() const { return 0; }
