#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

class SampleDb;

// logger: the hidden window that stores one sample a second in the sample database.
class mscom : public QObject {
    Q_OBJECT
public:
    // Loading opens the logger's own connection to `databasePath` and starts the 100 ms timer.
    explicit mscom(const QString& databasePath, QObject* parent = nullptr);
    ~mscom() override;

    // The 100 ms timer, running from load to the end of the program.
    QTimer Timer1;

    // The logging step of one tick.
    void LoggerTick();
    // Whole seconds between now and the last stored sample, never negative.
    qint64 okitime() const;

    SampleDb* database() const { return db_.get(); }

private:
    std::unique_ptr<SampleDb> db_;
    int32_t workingId_ = 0;
};
