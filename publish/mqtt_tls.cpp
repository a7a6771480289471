// SPDX-License-Identifier: MIT
#include "publish/mqtt_tls.h"

#include <QFile>
#include <arpa/inet.h>
#include <ctime>
#include <mutex>
#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

// Builds an OpenSSL client context that checks the broker's certificate chain and name, and turns
// what the check found into a short text. The caller's TlsVerifyRecord joins the two halves:
// makeTlsClientContext stores its address in the context, verifyCallback finds it there during a
// handshake, and describeTlsVerifyFailure reads it afterwards. The slot number for that address is
// registered once per process and shared by all contexts.
int recordIndex = -1;
std::once_flag indexMade;

// A null or unreadable time gives an empty text. The fields are already UTC and are printed
// without conversion to local time.
QString asn1Time(const ASN1_TIME* t)
{
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return QString();
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return QString::fromLatin1(text);
}

// Called by OpenSSL for every certificate of the chain; keeps the first
// finding and lets OpenSSL decide as it would have.
int verifyCallback(int ok, X509_STORE_CTX* store)
{
    const int error = X509_STORE_CTX_get_error(store);
    if (ok || error == X509_V_OK)
        return ok;
    // OpenSSL passes no argument of ours, so the record is reached from the store through the SSL
    // object to its context's slot; a null on the way skips only the recording.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    SSL_CTX* context = ssl ? SSL_get_SSL_CTX(ssl) : nullptr;
    auto* record = context ? static_cast<TlsVerifyRecord*>(SSL_CTX_get_ex_data(context, recordIndex)) : nullptr;
    // Nothing here resets the record, so one that already holds a finding keeps it through later
    // handshakes until its owner clears it.
    if (record && record->error == X509_V_OK) {
        record->error = error;
        record->depth = X509_STORE_CTX_get_error_depth(store);
        if (X509* cert = X509_STORE_CTX_get_current_cert(store)) {
            record->notBefore = asn1Time(X509_get0_notBefore(cert));
            record->notAfter = asn1Time(X509_get0_notAfter(cert));
        }
    }
    // Here ok is 0, which makes the handshake fail; returning 1 would accept the certificate.
    return ok;
}

} // namespace

void* makeTlsClientContext(const QString& host, const QString& caFile, TlsVerifyRecord* record, QString* problem)
{
    std::call_once(indexMade, [] { recordIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context || recordIndex < 0) {
        *problem = QStringLiteral("cannot make a TLS context");
        // Null is allowed here, so one branch serves both a missing context and a missing slot.
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // With a caFile the system's authorities are not loaded as well. Missing default locations
    // still count as success, so their lack shows only in the handshake.
    const bool loaded =
        caFile.isEmpty() ? SSL_CTX_set_default_verify_paths(context) == 1
                         : SSL_CTX_load_verify_locations(context, QFile::encodeName(caFile).constData(), nullptr) == 1;
    if (!loaded) {
        *problem = caFile.isEmpty() ? QStringLiteral("cannot load the system's authorities")
                                    : QStringLiteral("cannot load the authorities in %1").arg(caFile);
        SSL_CTX_free(context);
        return nullptr;
    }
    // The name (or the address) the broker's certificate must carry.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    const QByteArray name = host.toUtf8();
    unsigned char address[16];
    const bool isAddress =
        ::inet_pton(AF_INET, name.constData(), address) == 1 || ::inet_pton(AF_INET6, name.constData(), address) == 1;
    // Names and addresses are matched against different certificate entries: "::1" goes to the
    // address call, "broker.lan" to the host call.
    const bool named = !isAddress ? X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) == 1
                                  : X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1;
    // A certificate for "*.plant.lan" can still match, one for "b*.plant.lan" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (!named) {
        *problem = QStringLiteral("cannot check the certificate for %1").arg(host);
        SSL_CTX_free(context);
        return nullptr;
    }
    // Only the pointer is stored, and the slot has no free function, so the record stays the
    // caller's.
    SSL_CTX_set_ex_data(context, recordIndex, record);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &verifyCallback);
    return context;
}

void freeTlsClientContext(void* context)
{
    // An SSL object holds its own reference, so the context, and the need for its record, can
    // outlast this call.
    SSL_CTX_free(static_cast<SSL_CTX*>(context));
}

QString describeTlsVerifyFailure(const TlsVerifyRecord& r, const QString& host, const QString& caFile)
{
    const QString whose =
        r.depth > 0 ? QStringLiteral("the authority's certificate") : QStringLiteral("the broker's certificate");
    switch (r.error) {
    case X509_V_OK:
        return QString();
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("%1 has expired (valid until %2)").arg(whose, r.notAfter);
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("%1 is not yet valid (valid from %2)").arg(whose, r.notBefore);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return QStringLiteral("host name mismatch: the broker's certificate is not for %1").arg(host);
    // These codes all mean that no chain to a loaded authority could be built, self-signed
    // certificates included.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return QStringLiteral("unknown authority: the broker's certificate is signed by none of %1")
            .arg(caFile.isEmpty() ? QStringLiteral("the system's authorities")
                                  : QStringLiteral("the authorities in %1").arg(caFile));
    case X509_V_ERR_CERT_REVOKED:
        return QStringLiteral("%1 has been revoked").arg(whose);
    default:
        return QStringLiteral("%1 is not accepted: %2")
            .arg(whose, QString::fromUtf8(X509_verify_cert_error_string(long(r.error))));
    }
}
