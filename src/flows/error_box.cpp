#include "flows/error_box.h"

using namespace Qt::StringLiterals;

ErrorBox::Kind ErrorBox::kindOf(const QString& text) {
    if (text.isEmpty())
        return Kind::None;
    // The service's refusal when the profile's chat settings were never saved; case matters.
    return text.contains(u"Save your chat settings first"_s) ? Kind::ChatSettingsMissing
                                                             : Kind::Plain;
}

void ErrorBox::show(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    m_kind = kindOf(text);
    emit changed();
}
