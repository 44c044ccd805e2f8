#pragma once

#include <QString>
#include <QStringView>

// Text in lower case as JavaScript's toLowerCase() gives it: Unicode's full lower-case mapping,
// independent of locale, with its one context rule (a capital sigma that ends a word becomes the
// final form ς). The peers whose names are compared this way lower-case like that.
QString lowerCased(QStringView text);
