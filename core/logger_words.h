// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The words of the logger's lines (stderr, the journal), one table for every
// line either form of the logger writes, so that a translation replaces them
// in one place. Each entry is a format for QString::arg(): %1, %2... in the
// order the entry's comment gives.
enum class LoggerWord {
    Started,           // version, what is logged ("1 meter", "3 meters"), device, the meters
    OneMeter,          // "1 meter"
    Meters,            // count: "3 meters"
    OneMeterDatabase,  // slave, database: the one-meter form's meter
    LineOpened,        // device
    LineNotOpen,       // device, why
    LineLost,          // device, why
    LineBack,          // device
    ProbeTurns,        // device, seconds between two probes of one meter at most
    Stopped,           // signal name ("SIGTERM")
    StoppedLastSample, // signal name, the id of the last sample
    DatabaseWorking,   // database: the file works again
    DatabaseHeld,      // database, meter ("" or " (meter NAME)"), who (" (process N)")
    LineInUse,         // device, who, what is not done (NotStarted, NotScanned)
    NotStarted,        // the end of a start's refusal
    NotScanned,        // the end of a scan's refusal
    HttpListening,     // address
    NoSignalfd,        // why
    Process,           // pid: " (process 12)"
    ProcessNamed,      // pid, name: " (process 12 vx7310-logger)"
    MeterNamed,        // name: " (meter incomer)"
    WhyNoDevice,       // the line's errors
    WhyPermission,
    WhyHostNotFound,
    WhyClosed,
    // The database and its lock, as the logger says them.
    DbCannotOpen,      // database, detail ("" or " (why)")
    DbReadOnly,        //
    DbNotSampleDb,     // file name
    DbNotADatabase,    // file name
    DbCorrupt,         // file name
    DbLocked,          //
    DbWriteFailed,     //
    LockFileRenewed,   // lock file
    LockFileRefused,   // lock file, why
    DbRelocked,        // database
    DbUnlocked,        // database, why
    DbTakenOver,       // database
    ArchiveNotUpdated, // why
    ArchiveBack,       // archive file name
    // A meter's lines (each begun with its title and ": ").
    MeterTitle,          // name, slave: "incomer (slave 1)"
    MeterTitleOne,       // slave: the program's one meter, "slave 1"
    MeterAnswering,      //
    MeterNotAnswering,   // why
    MeterNoAnswerYet,    // why, for a meter that never answered
    MeterAnsweringAgain, // how long it was silent
    MeterStillSilent,    // how long, why
    MeterValuesIn,       // seconds with values, seconds
    MeterCyclesFailed,   // failed cycles, "cycle" or "cycles", causes
    MeterCycle,          //
    MeterCycles,         //
    CauseNoAnswer,       // the causes of failed cycles
    CauseGarbled,        //
    CauseOtherSlave,     //
    CauseException,      //
    CauseOther,          //
    // Punctuation.
    ProgramLine,    // a line of the program's: "vx7310: %1"
    FileLine,       // file, line number, what: a configuration file's fault
    FileFault,      // file, what
    TitleSeparator, // between a meter's title and its line: ": "
    ListSeparator,  // between the items of a list: ", "
    // The parity's name.
    ParityNone, //
    ParityOdd,  //
    ParityEven, //
    // The line's budget and its probes.
    BudgetOne,    // device, baud, parity, cycle ms: one meter fits
    BudgetMany,   // device, baud, parity, cycle ms, meters that fit
    BudgetNotFit, // meters configured, seconds between two samples of one
    ShareSpare,   // spare ms a second
    ShareFull,    // seconds a slot costs
    ProbeNone,    //
    ProbeOne,     // seconds
    ProbeMany,    // meters, seconds
    // The share's start.
    ShareNoRuntimeFolder, //
    ShareNoSocket,        // why
    ShareSocket,          // line, socket path, writes
    ShareTcp,             // address, writes
    ShareNoTcp,           // why
    ShareWritesSetup,     //
    ShareNoWrites,        //
    // Refusals to start.
    DeviceNotListed,    // line, group, mode, the drop-in's line
    DeviceNoPermission, // line, group, mode, why, the drop-in's line, what is not done
    DeviceAllowAny,     //
    ThisUser,           //
    TheUser,            // user
    WhyRootAlone,       //
    WhyGroupMode,       // group
    WhyInGroup,         // user, group
    WhyJoinedLater,     // user, group
    WhyNotInGroup,      // user, group
    LockNoFolder,       // database, meter ("" or MeterNamed)
    LockRefused,        // of meter ("" or OfMeter), what the lock says
    OfMeter,            // name
    AnotherProgram,     //
    PortHolder,         // program, pid
    HttpInUse,          // who
    HttpRefused,        // address, why
    // MQTT: the journal's lines (Mqtt*) and the status field's (MqttStatus*).
    MqttConnecting,          // broker
    MqttConnected,           // broker
    MqttCannotConnect,       // broker, why
    MqttStopped,             //
    MqttBacklogOne,          //
    MqttBacklog,             // samples
    MqttResent,              // why, samples
    MqttUnsent,              // samples
    MqttLostOne,             //
    MqttLost,                // samples
    MqttMissingOne,          //
    MqttMissing,             // ids
    MqttOneSample,           //
    MqttSamples,             // count
    MqttStatusConnecting,    // broker
    MqttStatusConnected,     // broker
    MqttStatusCannotConnect, // broker, why
    MqttStatusStopped,       //
    MqttStatusBacklog,       // samples
    MqttStatusResent,        // why, samples
    MqttStatusUnsent,        // samples
    MqttStatusLost,          // samples
    MqttStatusMissing,       // ids
    MqttStatusDetail,        // failure, detail
    MqttUnknownHost,         //
    MqttRefused,             //
    MqttUnreachable,         //
    MqttNoAnswer,            //
    MqttBadCredentials,      //
    MqttNotAuthorised,       //
    MqttTls,                 //
    MqttConnectionLost,      //
    MqttOther,               //
    kCount
};

// The entry's text.
QString loggerWord(LoggerWord word);

// The C library's text of a system error (errno), in the process's language:
// the catalogue's words (context "SystemError", whose sources are the C
// library's English) for the errors the programs meet, else the C library's.
QString systemErrorText(int error);
