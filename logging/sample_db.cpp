// SPDX-License-Identifier: MIT
#include "logging/sample_db.h"

#include "core/language.h"
#include "core/logger_words.h"
#include "logging/sqlite_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>

#include "core/clock.h"
#include "core/log_categories.h"
#include "core/numtext.h"
#include "core/sample_ring.h"

namespace {

// Long enough to ride over the other connection's commit, short enough that a
// file held by another program never freezes the user-interface thread.
constexpr int kBusyTimeoutMs = 25;
// Columns the system writes in each table; a table may have more after them.
constexpr int kSampleColumns = 11;
constexpr int kVoidColumns = 3;

const QString kSampleTable = QStringLiteral("pv_data");
const QString kVoidTable = QStringLiteral("sl_void");
const QString kIdIndex = QStringLiteral("pv_data_by_id");
const QString kMomentIndex = QStringLiteral("pv_data_by_moment");

// A file is taken as read-only when it cannot be written or when it carries no
// write permission bit at all (so that marking it read-only is obeyed even by
// a user whose rights would let the engine write it anyway).
bool markedReadOnly(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // WriteUser reflects the rights of the running user, not the file's marking.
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !(info.permissions() & writeBits) || !info.isWritable();
}

// A stored field as a 32-bit integer (reals rounded half to even); nothing for
// a null, a text that is no number, or a value outside the 32-bit range.
std::optional<int32_t> fieldAsInt32(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return roundToInt32(d);
}

// The files this process holds SQLite connections to, by identity, and how
// many. SQLite's locks are POSIX record locks, which belong to the process:
// closing any other descriptor of the file (the header check below opens
// one) drops them all, and another program that then opens and closes the
// file takes itself for the last user and deletes the write-ahead log under
// our connections, with every later commit in it. So a file already open
// here is not inspected again, and opens are made one at a time.
struct OpenFiles {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, int> count;
};
OpenFiles& openFiles()
{
    static OpenFiles files;
    return files;
}
std::optional<std::pair<dev_t, ino_t>> identityOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

} // namespace

// The open connection and its prepared statements.
struct SampleDb::Impl {
    SqliteConnection db;
    bool open = false;
    bool readOnly = false;
    bool notADatabase = false; // Corrupt because the file is no SQLite file at all
    QString detail;            // why the file cannot be opened
    dev_t device = 0;          // identity of the file that was opened
    ino_t inode = 0;

    struct Statements {
        SqliteStatement selectVoid, updateVoid, insertVoid, updateSample, insertSample, windowPlain, windowWrapped,
            countSamples, begin, commit, rollback;
    };
    Statements st;
};

SampleDb::SampleDb(QString ownerName) : ownerName_(std::move(ownerName)), impl_(std::make_unique<Impl>()) {}

SampleDb::~SampleDb()
{
    close();
}

namespace {
QString& ownFile()
{
    static QString path;
    return path;
}
} // namespace

void SampleDb::setOwnFile(const QString& path)
{
    ownFile() = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

QStringList SampleDb::makeOwnFolder(const QString& path)
{
    const QString own = ownFile();
    if (own.isEmpty())
        return {};
    const QString dataFolder = QDir::cleanPath(QFileInfo(own).absolutePath());
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    if (folder != dataFolder && !folder.startsWith(dataFolder + u'/'))
        return {};
    // The folders missing on the way, outermost first (a fresh account may
    // lack ~/.local/share as well).
    QStringList missing;
    for (QString f = folder; !QFileInfo::exists(f) && f != QFileInfo(f).absolutePath(); f = QFileInfo(f).absolutePath())
        missing.prepend(f);
    QStringList made;
    for (const QString& f : missing) {
        if (::mkdir(QFile::encodeName(f).constData(), 0777) != 0)
            break;
        made << f;
    }
    return made;
}

bool SampleDb::isOpenHere(const QString& path)
{
    std::lock_guard<std::mutex> looking(openFiles().mutex);
    const auto identity = identityOf(path);
    return identity && openFiles().count.count(*identity) > 0;
}

bool SampleDb::open(const QString& path)
{
    close();
    path_ = path;
    lastError_.clear();
    impl_->detail.clear();
    impl_->notADatabase = false;
    impl_->readOnly = false;

    // The folder of the default file is ours to make; any other folder is the
    // operator's, and a missing one is reported rather than invented.
    if (!viewOnly_)
        makeOwnFolder(path);

    std::lock_guard<std::mutex> opening(openFiles().mutex);
    const auto identity = identityOf(path);
    const bool openHere = identity && openFiles().count.count(*identity) > 0;
    const SqliteFileKind kind = openHere ? SqliteFileKind::Sqlite : inspectSqliteFile(path);
    switch (kind) {
    case SqliteFileKind::FolderMissing:
        health_ = Health::CannotOpen;
        impl_->detail = Catalogue::translate("DatabaseText", "文件夹不存在");
        return false;
    case SqliteFileKind::NotAFile:
        health_ = Health::CannotOpen;
        impl_->detail = Catalogue::translate("DatabaseText", "不是文件");
        return false;
    case SqliteFileKind::Unreadable:
        health_ = Health::CannotOpen;
        impl_->detail = Catalogue::translate("DatabaseText", "没有权限");
        return false;
    case SqliteFileKind::Foreign:
        health_ = Health::Corrupt;
        impl_->notADatabase = true;
        return false;
    case SqliteFileKind::Missing:
    case SqliteFileKind::Empty:
    case SqliteFileKind::Sqlite:
        break;
    }
    impl_->readOnly = viewOnly_ || markedReadOnly(path);
    if (viewOnly_ && kind != SqliteFileKind::Sqlite) {
        // Nothing to read yet, and nothing is made here.
        health_ = Health::CannotOpen;
        impl_->detail = Catalogue::translate("DatabaseText", "文件不存在");
        return false;
    }
    const bool ok = openChecked();
    if (!ok)
        dropConnection();
    else
        ++openFiles().count[{impl_->device, impl_->inode}];
    qCDebug(lcDb) << "open" << ownerName_ << path << "health" << int(health_) << lastError_;
    return ok;
}

// What probe() found in the file: our two tables (lower-case name -> name as
// stored), their columns by position, the indexes and how many other tables.
struct SampleDb::Schema {
    QMap<QString, QString> tables;
    QStringList indexes;
    int otherTables = 0;
    QStringList sampleColumns, voidColumns;
};

bool SampleDb::openChecked()
{
    SqliteFailure failure;
    const int flags = impl_->readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    impl_->db = openSqlite(path_, flags, kBusyTimeoutMs, &failure);
    if (!impl_->db) {
        lastError_ = failure.text;
        health_ = Health::CannotOpen;
        // The operator needs the reason, not only the file: the usual ones are
        // a folder that may not be written (a new file, or its journal) and a
        // file that may not be read.
        const QFileInfo file(path_);
        const QFileInfo folder(file.absolutePath());
        if (!folder.isWritable())
            impl_->detail = Catalogue::translate("DatabaseText", "文件夹不可写：%1")
                                .arg(QDir::toNativeSeparators(folder.absoluteFilePath()));
        else if (file.exists() && !file.isReadable())
            impl_->detail = Catalogue::translate("DatabaseText", "没有权限");
        else
            impl_->detail = lastError_.left(80);
        return false;
    }
    // Everything up to the first write only reads, so a foreign or damaged
    // database is left as it was.
    Schema schema;
    if (!probe(schema) || !checkSound(schema) || !create(schema) || !prepareStatements(schema))
        return false;

    struct stat info {};
    if (::stat(QFile::encodeName(path_).constData(), &info) == 0) {
        impl_->device = info.st_dev;
        impl_->inode = info.st_ino;
    }
    impl_->open = true;
    health_ = impl_->readOnly ? Health::ReadOnly : Health::Ok;
    return true;
}

bool SampleDb::setUpFailed(const SqliteFailure& failure, bool writing)
{
    noteFailure(failure, writing);
    if (health_ == Health::Ok || health_ == Health::Closed || health_ == Health::WriteFailed)
        health_ = writing ? Health::WriteFailed : Health::CannotOpen;
    return false;
}

bool SampleDb::setUpRows(const QString& sql, const std::function<void(sqlite3_stmt*)>& take)
{
    SqliteFailure failure;
    SqliteStatement s = prepareSqlite(impl_->db.get(), sql, false, &failure);
    if (!s)
        return setUpFailed(failure, false);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        take(s.get());
    if (rc != SQLITE_DONE)
        return setUpFailed(sqliteFailure(impl_->db.get()), false);
    return true;
}

bool SampleDb::probe(Schema& schema)
{
    const bool read = setUpRows(QStringLiteral("SELECT type, name FROM sqlite_master"), [&](sqlite3_stmt* s) {
        const QString type = sqliteField(s, 0).toString();
        const QString name = sqliteField(s, 1).toString();
        if (type == QLatin1String("table")) {
            const QString key = name.toLower();
            if (key == kSampleTable || key == kVoidTable)
                schema.tables.insert(key, name);
            else if (!key.startsWith(QLatin1String("sqlite_")))
                ++schema.otherTables;
        } else if (type == QLatin1String("index")) {
            schema.indexes << name.toLower();
        }
    });
    if (!read)
        return false;

    // Tables are only added to a file that is empty or already holds one of
    // ours; a database of some other kind is left alone.
    if (schema.tables.isEmpty() && schema.otherTables > 0) {
        health_ = Health::NotSampleDb;
        return false;
    }
    // Each of our tables needs at least the columns the system writes.
    const std::pair<const QString*, std::pair<QStringList*, int>> ours[] = {
        {&kSampleTable, {&schema.sampleColumns, kSampleColumns}},
        {&kVoidTable, {&schema.voidColumns, kVoidColumns}},
    };
    for (const auto& [table, columns] : ours) {
        if (!schema.tables.contains(*table))
            continue;
        QStringList* names = columns.first;
        if (!setUpRows(QStringLiteral("PRAGMA table_info(%1)").arg(quotedIdentifier(schema.tables.value(*table))),
                       [&](sqlite3_stmt* s) { names->append(sqliteField(s, 1).toString()); }))
            return false;
        if (names->size() < columns.second) {
            health_ = Health::NotSampleDb;
            return false;
        }
    }
    return true;
}

bool SampleDb::checkSound(const Schema& schema)
{
    // A damaged file is not written to, lest it be made worse. (A file that
    // will only be read is not checked: the check reads the whole file.)
    if (schema.tables.isEmpty() || impl_->readOnly)
        return true;
    QStringList verdict;
    if (!setUpRows(QStringLiteral("PRAGMA quick_check"),
                   [&](sqlite3_stmt* s) { verdict << sqliteField(s, 0).toString(); }))
        return false;
    if (verdict.value(0) != QLatin1String("ok")) {
        health_ = Health::Corrupt;
        lastError_ = QStringLiteral("quick_check failed");
        return false;
    }
    return true;
}

bool SampleDb::create(Schema& schema)
{
    const bool createSamples = !schema.tables.contains(kSampleTable);
    const bool createVoid = !schema.tables.contains(kVoidTable);
    const bool createIndexes = !schema.indexes.contains(kIdIndex) || !schema.indexes.contains(kMomentIndex);
    if (impl_->readOnly) {
        if (createSamples || createVoid) {
            health_ = Health::ReadOnly;
            return false;
        }
        return true;
    }

    sqlite3* db = impl_->db.get();
    SqliteFailure failure;
    // WAL: the main window reads while the logger writes, and a killed
    // process leaves a file that opens intact.
    for (const QString& pragma :
         {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL")}) {
        if (!execSqlite(db, pragma, &failure))
            return setUpFailed(failure, true);
    }
    if (!createSamples && !createVoid && !createIndexes)
        return true;

    if (createSamples) {
        schema.tables.insert(kSampleTable, kSampleTable);
        schema.sampleColumns = {QStringLiteral("w_id"),    QStringLiteral("w_date"),      QStringLiteral("w_time"),
                                QStringLiteral("voltage"), QStringLiteral("current"),     QStringLiteral("power"),
                                QStringLiteral("energy1"), QStringLiteral("energy2"),     QStringLiteral("output1"),
                                QStringLiteral("output2"), QStringLiteral("energy_count")};
    }
    if (createVoid) {
        schema.tables.insert(kVoidTable, kVoidTable);
        schema.voidColumns = {QStringLiteral("last_id"), QStringLiteral("last_id_again"), QStringLiteral("month")};
    }
    const QStringList& sampleColumns = schema.sampleColumns;
    const QStringList& voidColumns = schema.voidColumns;
    QStringList script;
    int monthStatement = -1; // the one statement with a parameter: the sl_void row's month
    script << QStringLiteral("BEGIN IMMEDIATE");
    if (createSamples) {
        QStringList defs;
        for (int i = 0; i < kSampleColumns; ++i)
            defs << quotedIdentifier(sampleColumns[i]) +
                        (i == 0 ? QStringLiteral(" INTEGER") : QStringLiteral(" REAL"));
        script << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                      .arg(quotedIdentifier(kSampleTable), defs.join(QStringLiteral(", ")));
    }
    if (createVoid) {
        QStringList defs;
        for (const QString& c : voidColumns)
            defs << quotedIdentifier(c) + QStringLiteral(" INTEGER");
        script << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                      .arg(quotedIdentifier(kVoidTable), defs.join(QStringLiteral(", ")));
        monthStatement = int(script.size());
        script << QStringLiteral("INSERT INTO %1 (%2, %3, %4) SELECT 0, 0, ? WHERE NOT EXISTS (SELECT 1 FROM %1)")
                      .arg(quotedIdentifier(kVoidTable), quotedIdentifier(voidColumns[0]),
                           quotedIdentifier(voidColumns[1]), quotedIdentifier(voidColumns[2]));
    }
    const QString samples = quotedIdentifier(schema.tables.value(kSampleTable));
    script << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                  .arg(quotedIdentifier(kIdIndex), samples, quotedIdentifier(sampleColumns[0]));
    script << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3, %4)")
                  .arg(quotedIdentifier(kMomentIndex), samples, quotedIdentifier(sampleColumns[1]),
                       quotedIdentifier(sampleColumns[2]));
    script << QStringLiteral("COMMIT");
    for (int i = 0; i < script.size(); ++i) {
        bool ran = false;
        if (i == monthStatement) {
            if (SqliteStatement s = prepareSqlite(db, script[i], false, &failure)) {
                sqlite3_bind_int(s.get(), 1, appClock().now().date().month());
                ran = sqlite3_step(s.get()) == SQLITE_DONE;
                if (!ran)
                    failure = sqliteFailure(db);
            }
        } else {
            ran = execSqlite(db, script[i], &failure);
        }
        if (!ran) {
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            noteFailure(failure, true);
            if (health_ == Health::Ok || health_ == Health::Closed)
                health_ = Health::WriteFailed;
            return false;
        }
    }
    return true;
}

bool SampleDb::prepareStatements(const Schema& schema)
{
    // Every statement names the columns found at their positions, so a file
    // whose columns carry other names works the same.
    const QString samples = quotedIdentifier(schema.tables.value(kSampleTable));
    const QString voids = quotedIdentifier(schema.tables.value(kVoidTable));
    QStringList sc, vc;
    for (int i = 0; i < kSampleColumns; ++i)
        sc << quotedIdentifier(schema.sampleColumns[i]);
    for (int i = 0; i < kVoidColumns; ++i)
        vc << quotedIdentifier(schema.voidColumns[i]);
    // A sample's statements take its fields as ?1 (the id) to ?11. The
    // update leaves the id as it is: setting it again would rewrite its index
    // entry as well, a page more in the file for each sample.
    QStringList sampleSet;
    for (int i = 1; i < kSampleColumns; ++i)
        sampleSet << sc[i] + QStringLiteral("=?%1").arg(i + 1);
    const QString placeholders = QStringLiteral("?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11");

    Impl::Statements& st = impl_->st;
    const std::pair<SqliteStatement*, QString> statements[] = {
        {&st.selectVoid, QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(voids)},
        {&st.updateVoid,
         QStringLiteral("UPDATE %1 SET %2=?, %3=?, %4=? WHERE rowid=(SELECT rowid FROM %1 ORDER BY rowid LIMIT 1)")
             .arg(voids, vc[0], vc[1], vc[2])},
        {&st.insertVoid, QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?,?,?)").arg(voids, vc[0], vc[1], vc[2])},
        {&st.updateSample,
         QStringLiteral("UPDATE %1 SET %2 WHERE rowid=(SELECT rowid FROM %1 WHERE %3=?1 ORDER BY rowid LIMIT 1)")
             .arg(samples, sampleSet.join(QLatin1Char(',')), sc[0])},
        {&st.insertSample,
         QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(samples, sc.join(QLatin1Char(',')), placeholders)},
        // The window reads go by the id index and sort the few rows found; the
        // unary plus keeps the planner from walking the whole table along the
        // date-and-time index instead. "NOT BETWEEN a AND b" is written as
        // "< a OR > b", the same rows, so that both ends of the ring are
        // searched in the id index.
        {&st.windowPlain, QStringLiteral("SELECT * FROM %1 WHERE %2 BETWEEN ? AND ? ORDER BY +%3,+%4")
                              .arg(samples, sc[0], sc[1], sc[2])},
        {&st.windowWrapped,
         QStringLiteral("SELECT * FROM %1 WHERE %2 < ? OR %2 > ? ORDER BY +%3,+%4").arg(samples, sc[0], sc[1], sc[2])},
        {&st.countSamples, QStringLiteral("SELECT count(*) FROM %1").arg(samples)},
        {&st.begin, QStringLiteral("BEGIN IMMEDIATE")},
        {&st.commit, QStringLiteral("COMMIT")},
        {&st.rollback, QStringLiteral("ROLLBACK")},
    };
    for (const auto& [statement, sql] : statements) {
        SqliteFailure failure;
        *statement = prepareSqlite(impl_->db.get(), sql, true, &failure);
        if (!*statement) {
            lastError_ = QStringLiteral("prepare failed: ") + failure.text;
            health_ = Health::NotSampleDb;
            return false;
        }
    }
    return true;
}

void SampleDb::dropConnection()
{
    // A failed open calls this before the file counts as open here (with the
    // open lock held); a close after the connection is gone.
    const bool wasOpen = impl_->open;
    impl_->st = {}; // the statements before their connection
    impl_->db.reset();
    impl_->open = false;
    if (wasOpen) {
        std::lock_guard<std::mutex> closing(openFiles().mutex);
        const auto it = openFiles().count.find({impl_->device, impl_->inode});
        if (it != openFiles().count.end() && --it->second <= 0)
            openFiles().count.erase(it);
    }
}

void SampleDb::close()
{
    dropConnection();
    health_ = Health::Closed;
}

bool SampleDb::isOpen() const
{
    return impl_->open;
}

bool SampleDb::stillSameFile() const
{
    if (!impl_->open)
        return false;
    struct stat info {};
    if (::stat(QFile::encodeName(path_).constData(), &info) != 0)
        return false;
    return info.st_dev == impl_->device && info.st_ino == impl_->inode;
}
bool SampleDb::isReadOnly() const
{
    return impl_->open && impl_->readOnly;
}

void SampleDb::noteFailure(const SqliteFailure& failure, bool writing)
{
    lastError_ = failure.text;
    qCInfo(lcDb) << ownerName_ << (writing ? "write" : "read") << "failed:" << lastError_ << failure.code;
    switch (failure.primary()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        health_ = Health::Locked;
        break;
    case SQLITE_READONLY:
        health_ = Health::ReadOnly;
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        health_ = Health::Corrupt;
        break;
    case SQLITE_CANTOPEN:
        health_ = Health::CannotOpen;
        break;
    default:
        if (writing)
            health_ = Health::WriteFailed;
        break;
    }
}

void SampleDb::noteSuccess(bool writing)
{
    if (writing)
        health_ = Health::Ok;
    else if (health_ == Health::Locked)
        health_ = impl_->readOnly ? Health::ReadOnly : Health::Ok;
}

void SampleDb::statementFailed(sqlite3_stmt* s, bool writing)
{
    const SqliteFailure failure = sqliteFailure(sqlite3_db_handle(s));
    sqlite3_reset(s);
    noteFailure(failure, writing);
    if (health_ == Health::Corrupt)
        dropConnection(); // a damaged file is let go
}

template <class Take> bool SampleDb::readRows(sqlite3_stmt* s, Take&& take)
{
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (!take(s)) {
            rc = SQLITE_DONE;
            break;
        }
    }
    if (rc != SQLITE_DONE) {
        statementFailed(s, false);
        return false;
    }
    sqlite3_reset(s);
    noteSuccess(false);
    return true;
}

bool SampleDb::runWrite(sqlite3_stmt* update, sqlite3_stmt* insert, const std::function<void(sqlite3_stmt*)>& bind)
{
    // The row is updated where it is, or appended when there is none.
    bind(update);
    if (sqlite3_step(update) != SQLITE_DONE) {
        statementFailed(update, true);
        return false;
    }
    const bool updated = sqlite3_changes(impl_->db.get()) > 0;
    sqlite3_reset(update);
    if (!updated) {
        bind(insert);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            statementFailed(insert, true);
            return false;
        }
        sqlite3_reset(insert);
    }
    noteSuccess(true);
    return true;
}

std::optional<std::array<int32_t, 3>> SampleDb::readVoid()
{
    if (!impl_->open)
        return std::nullopt;
    std::optional<std::array<int32_t, 3>> result;
    readRows(impl_->st.selectVoid.get(), [&](sqlite3_stmt* s) {
        const auto a = fieldAsInt32(sqliteField(s, 0));
        const auto b = fieldAsInt32(sqliteField(s, 1));
        const auto c = fieldAsInt32(sqliteField(s, 2));
        if (a && b && c)
            result = std::array<int32_t, 3>{*a, *b, *c};
        return false; // the first row only
    });
    return result;
}

std::optional<int32_t> SampleDb::readLastSampleId()
{
    if (!impl_->open)
        return std::nullopt;
    std::optional<int32_t> result;
    readRows(impl_->st.selectVoid.get(), [&](sqlite3_stmt* s) {
        result = fieldAsInt32(sqliteField(s, 0));
        return false;
    });
    return result;
}

bool SampleDb::writeVoid(int32_t id, int32_t month)
{
    if (!impl_->open)
        return false;
    // A row gone missing is put back, so the ring goes on after a restart.
    return runWrite(impl_->st.updateVoid.get(), impl_->st.insertVoid.get(), [&](sqlite3_stmt* s) {
        sqlite3_bind_int(s, 1, id);
        sqlite3_bind_int(s, 2, id);
        sqlite3_bind_int(s, 3, month);
    });
}

bool SampleDb::storeSample(int32_t id, double date, double time, const std::array<float, 8>& values)
{
    if (!impl_->open)
        return false;
    return runWrite(impl_->st.updateSample.get(), impl_->st.insertSample.get(), [&](sqlite3_stmt* s) {
        sqlite3_bind_int(s, 1, id);
        sqlite3_bind_double(s, 2, date);
        sqlite3_bind_double(s, 3, time);
        // (A NaN reading is stored by the engine as a null field.)
        for (int i = 0; i < 8; ++i)
            sqlite3_bind_double(s, 4 + i, double(values[size_t(i)]));
    });
}

sqlite3_stmt* SampleDb::boundWindowStatement(int32_t endId, int32_t size)
{
    const qint64 end = endId;
    const qint64 n = size;
    const qint64 start = sampleWindowStartId(end, n);
    sqlite3_stmt* s = end >= n ? impl_->st.windowPlain.get() : impl_->st.windowWrapped.get();
    // Ids start + 1 .. end (the smaller bound first), or across the end of
    // the ring every id but end + 1 .. start.
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, end >= n ? start + 1 : end + 1);
    sqlite3_bind_int64(s, 2, end >= n ? end : start);
    return s;
}

bool SampleDb::readWindow(int32_t endId, int32_t size, QList<QVariantList>* rows)
{
    if (rows)
        rows->clear();
    if (!impl_->open || !rows)
        return false;
    sqlite3_stmt* s = boundWindowStatement(endId, size);
    const int columns = sqlite3_column_count(s);
    rows->reserve(int(std::min<qint64>(std::max<qint64>(size, 0), kRingSize)));
    const bool read = readRows(s, [&](sqlite3_stmt* found) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(sqliteField(found, i));
        rows->append(std::move(row));
        return true;
    });
    if (!read)
        rows->clear();
    return read;
}

SampleDb::NumericRead SampleDb::readWindowNumbers(int32_t endId, int32_t size, std::vector<NumericRow>* rows)
{
    if (rows)
        rows->clear();
    if (!impl_->open || !rows)
        return NumericRead::Failed;
    sqlite3_stmt* s = boundWindowStatement(endId, size);
    if (sqlite3_column_count(s) != int(std::tuple_size_v<decltype(NumericRow::field)>))
        return NumericRead::NotNumbers;
    rows->reserve(size_t(std::min<qint64>(std::max<qint64>(size, 0), kRingSize)));
    bool numbers = true;
    const bool read = readRows(s, [&](sqlite3_stmt* found) {
        NumericRow row;
        for (int i = 0; i < int(row.field.size()); ++i) {
            // (The field's value itself: its type and number without the
            // column calls' bookkeeping each time.)
            sqlite3_value* v = sqlite3_column_value(found, i);
            switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                row.field[size_t(i)] = double(sqlite3_value_int64(v));
                break;
            case SQLITE_FLOAT:
                row.field[size_t(i)] = sqlite3_value_double(v);
                break;
            case SQLITE_NULL:
                row.nulls = uint16_t(row.nulls | (1u << i));
                break;
            default: // a text or a blob: read as the file holds it
                numbers = false;
                return false;
            }
        }
        rows->push_back(row);
        return true;
    });
    if (!read || !numbers)
        rows->clear();
    return !read ? NumericRead::Failed : numbers ? NumericRead::Ok : NumericRead::NotNumbers;
}

bool SampleDb::beginWrite()
{
    if (!impl_->open || impl_->readOnly || !sqlite3_get_autocommit(impl_->db.get()))
        return false;
    sqlite3_stmt* begin = impl_->st.begin.get();
    const bool begun = sqlite3_step(begin) == SQLITE_DONE;
    sqlite3_reset(begin);
    return begun;
}

bool SampleDb::commitWrite()
{
    if (!impl_->open || sqlite3_get_autocommit(impl_->db.get()))
        return true;
    sqlite3_stmt* commit = impl_->st.commit.get();
    if (sqlite3_step(commit) == SQLITE_DONE) {
        sqlite3_reset(commit);
        return true;
    }
    statementFailed(commit, true);
    // What the transaction wrote is let go (a connection dropped as damaged
    // has let it go already).
    if (impl_->open && !sqlite3_get_autocommit(impl_->db.get())) {
        sqlite3_stmt* rollback = impl_->st.rollback.get();
        sqlite3_step(rollback);
        sqlite3_reset(rollback);
    }
    return false;
}

std::optional<int64_t> SampleDb::rowCount()
{
    if (!impl_->open)
        return std::nullopt;
    std::optional<int64_t> result;
    readRows(impl_->st.countSamples.get(), [&](sqlite3_stmt* s) {
        result = sqlite3_column_int64(s, 0);
        return false;
    });
    return result;
}

QString SampleDb::healthText(bool loggerWords) const
{
    const QString file = QFileInfo(path_).fileName();
    if (loggerWords) {
        switch (health_) {
        case Health::Closed:
        case Health::Ok:
            return QString();
        case Health::CannotOpen:
            return loggerWord(LoggerWord::DbCannotOpen)
                .arg(QDir::toNativeSeparators(path_),
                     impl_->detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(impl_->detail));
        case Health::ReadOnly:
            return loggerWord(LoggerWord::DbReadOnly);
        case Health::NotSampleDb:
            return loggerWord(LoggerWord::DbNotSampleDb).arg(file);
        case Health::Corrupt:
            return loggerWord(impl_->notADatabase ? LoggerWord::DbNotADatabase : LoggerWord::DbCorrupt).arg(file);
        case Health::Locked:
            return loggerWord(LoggerWord::DbLocked);
        case Health::WriteFailed:
            return loggerWord(LoggerWord::DbWriteFailed);
        }
        return QString();
    }
    switch (health_) {
    case Health::Closed:
    case Health::Ok:
        return QString();
    case Health::CannotOpen:
        return Catalogue::translate("DatabaseText", "数据库无法打开：") + QDir::toNativeSeparators(path_) +
               (impl_->detail.isEmpty() ? QString()
                                        : Catalogue::translate("DatabaseText", "（%1）").arg(impl_->detail));
    case Health::ReadOnly:
        return Catalogue::translate("DatabaseText", "数据库只读：样本未保存");
    case Health::NotSampleDb:
        return Catalogue::translate("DatabaseText", "不是样本数据库：%1（未改动）").arg(file);
    case Health::Corrupt:
        return impl_->notADatabase ? Catalogue::translate("DatabaseText", "不是数据库文件：%1（未改动）").arg(file)
                                   : Catalogue::translate("DatabaseText", "数据库损坏：%1（未改动）").arg(file);
    case Health::Locked:
        return Catalogue::translate("DatabaseText", "数据库被其他程序锁定");
    case Health::WriteFailed:
        return Catalogue::translate("DatabaseText", "数据库写入失败：样本未保存");
    }
    return QString();
}
