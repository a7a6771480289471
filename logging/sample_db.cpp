#include "logging/sample_db.h"

// Placeholder until the SQLite implementation lands: every statement fails.
struct SampleDb::Impl {};

SampleDb::SampleDb(QString connectionName) : connectionName_(std::move(connectionName)) {}
SampleDb::~SampleDb() { close(); }
bool SampleDb::open(const QString& path)
{
    path_ = path;
    health_ = Health::CannotOpen;
    return false;
}
void SampleDb::close() { health_ = Health::Closed; }
bool SampleDb::isOpen() const { return false; }
std::optional<std::array<int32_t, 3>> SampleDb::readVoid() { return std::nullopt; }
std::optional<int32_t> SampleDb::readLastSampleId() { return std::nullopt; }
bool SampleDb::writeVoid(int32_t, int32_t) { return false; }
bool SampleDb::storeSample(int32_t, double, double, const std::array<float, 8>&) { return false; }
bool SampleDb::readWindow(int32_t, int32_t, QList<QVariantList>* rows)
{
    if (rows)
        rows->clear();
    return false;
}
std::optional<int64_t> SampleDb::rowCount() { return std::nullopt; }
QString SampleDb::healthText() const { return QString(); }
