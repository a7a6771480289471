// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The publisher's TLS context (OpenSSL stays inside mqtt_tls.cpp): the
// authorities, the broker's name checked against its certificate, and a record
// of what the certificate check found, so that a refusal names its cause.

// What the check of the broker's certificate chain found first.
struct TlsVerifyRecord {
    int error = 0;     // OpenSSL's X509_V_ERR_* (0: nothing found wrong)
    int depth = -1;    // 0: the broker's own certificate, 1 and up: its authorities
    QString notBefore; // the validity of that certificate, e.g. "2026-12-23 08:00 UTC"
    QString notAfter;  //
};

// A client context (an SSL_CTX) that trusts the PEM authorities in `caFile`
// (empty: the system's), checks that the certificate is for `host` (a name
// or an address) and fills `record` while it checks. `record` must outlive
// the context. Nothing, and `problem` says why, when it cannot be made.
void* makeTlsClientContext(const QString& host, const QString& caFile, TlsVerifyRecord* record, QString* problem);
// Drops the caller's reference (null is fine).
void freeTlsClientContext(void* context);

// The cause in a few words, or an empty text when the record holds none:
//   "the broker's certificate has expired (valid until 2026-12-22 08:00 UTC)"
//   "the broker's certificate is not yet valid (valid from 2026-12-26 08:00 UTC)"
//   "host name mismatch: the broker's certificate is not for broker.lan"
//   "unknown authority: the broker's certificate is signed by none of the authorities in /etc/ca.pem"
QString describeTlsVerifyFailure(const TlsVerifyRecord& record, const QString& host, const QString& caFile);
