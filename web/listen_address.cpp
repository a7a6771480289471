// SPDX-License-Identifier: MIT
#include "web/listen_address.h"

#include <QRegularExpression>
#include <arpa/inet.h>

// Converts between the written form of a listening address and its host and port. The parser
// splits the text with one pattern, checks the port, lets inet_pton judge the host and stores what
// inet_ntop writes back. The formatter restores the brackets that parsing removed, recognising an
// IPv6 host by its colon.
QString ListenAddress::text() const
{
    return (ipv6() ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

std::optional<ListenAddress> parseListenAddress(const QString& text, QString* fault)
{
    const QString t = text.trimmed();
    const auto bad = [fault](const QString& why) -> std::optional<ListenAddress> {
        *fault = why;
        return std::nullopt;
    };
    if (t.isEmpty())
        return bad(QStringLiteral("no address given (PORT, :PORT or ADDRESS:PORT)"));
    // Group 1 is the host with its brackets, group 2 the port. "8080" and ":8080" both leave group
    // 1 empty, which later means loopback.
    static const QRegularExpression form(QStringLiteral("^(?:(\\[[^\\]]*\\]|[^:\\[\\]]*):)?([^:\\[\\]]+)$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return bad(QStringLiteral("not PORT, :PORT, ADDRESS:PORT or [IPv6 ADDRESS]:PORT"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const QString portText = m.captured(2);
    // At most five digits reach toInt, so it cannot overflow: "99999" fails the range test below,
    // while "+80" becomes -1.
    const int port = digits.match(portText).hasMatch() ? portText.toInt() : -1;
    if (port < 0 || port > 65535)
        return bad(QStringLiteral("the port is not a number from 0 to 65535"));
    ListenAddress a;
    a.port = port;
    QString host = m.captured(1);
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        a.host = QStringLiteral("127.0.0.1");
        return a;
    }
    const bool bracketed = host.startsWith(u'[');
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    // Literals only, in their plain form: "192.168.1.5", "::", no zone index.
    const QByteArray literal = host.toLatin1();
    unsigned char binary[16];
    char plain[INET6_ADDRSTRLEN] = {};
    const bool v4 = !bracketed && ::inet_pton(AF_INET, literal.constData(), binary) == 1;
    const bool v6 = bracketed && ::inet_pton(AF_INET6, literal.constData(), binary) == 1;
    if (!v4 && !v6) {
        if (!bracketed && ::inet_pton(AF_INET6, literal.constData(), binary) == 1)
            return bad(QStringLiteral("an IPv6 address goes in brackets: [ADDRESS]:PORT"));
        return bad(QStringLiteral("not an IP address (give one such as 0.0.0.0 or [::]; host names are not taken)"));
    }
    ::inet_ntop(v4 ? AF_INET : AF_INET6, binary, plain, sizeof plain);
    // Stores the system's own spelling: "[0:0:0:0:0:0:0:1]:80" gives the host "::1".
    a.host = QString::fromLatin1(plain);
    return a;
}
