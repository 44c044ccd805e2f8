/*
 * Checks an address against a short list of schemes and returns the parsed URL or an error text.
 */
#include "host/url_policy.h"

using namespace Qt::StringLiterals;

HostResult<QUrl> openableUrl(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // A relative address can be valid yet have no scheme.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::unexpected(u"Not a valid address: %1"_s.arg(address));
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https" && scheme != u"mailto" && scheme != u"tel")
        return std::unexpected(u"Addresses with the scheme \"%1\" may not be opened"_s.arg(scheme));
    return url;
}
