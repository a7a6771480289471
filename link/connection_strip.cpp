#include "link/connection_strip.h"

// Placeholder until the link lands.
ConnectionStrip::ConnectionStrip(const ConnectionControls& controls, QObject* parent) : QObject(parent), c_(controls) {}
void ConnectionStrip::Open() {}
void ConnectionStrip::Close() {}
