#include "mainwin/trend.h"

// Placeholder until the trend lands: the surfaces show their background colours.
Trend::Trend(const TrendControls& controls, SampleDb* db, QObject* parent) : QObject(parent), c_(controls), db_(db) {}
Trend::~Trend() = default;
void Trend::StartUp() {}
void Trend::DisplayTickSteps() {}
void Trend::ChartTick() {}
void Trend::HandleKey(int) {}
int16_t Trend::RulerMode() const { return 0; }
