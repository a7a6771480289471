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
    kCount
};

// The entry's text.
QString loggerWord(LoggerWord word);
