// Signature texts of the release JSON, checked against a fixed key and download. An input that
// begins with "K" is a key text checked with a genuine signature instead.
#include "host/signature_check.h"
#include "fuzz_check.h"

using namespace Qt::StringLiterals;

namespace {

// Made once with `minisign -G -W`; the secret half was thrown away. The seeds hold signatures of
// `download` made with it.
const QString key =
    u"dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjc1NTU2RDZDRkJGQ0E2Mw"
    "pSV1JqeXIvUDFsWlY5Nm9GRkhLTGd1bFA4ZG1BYWYxL1ZrbkErckkwTURSbkhsK0FEN3BERFg4Vgo="_s;
const QByteArray keyLine = "RWRjyr/P1lZV96oFFHKLgulP8dmAaf1/VknA+rI0MDRnHl+AD7pDDX8V";
const QByteArray download = "Ondrake Zude installer bytes for the signature fuzz target\n";
const QString signature = u"untrusted comment: signature from minisign secret key\n"
                          "RURjyr/P1lZV9xcHDFI1UM0Jn+yDjdrVpL6HLmOGh4JJ8YW1JAd21ArQa4CJKO2+65bUxcOZ"
                          "HlROr27+zOmJ2apZq4XeFrvIdQo=\n"
                          "trusted comment: Ondrake Zude 0.5.1 fuzz seed\n"
                          "AdmIXYCcfmx282koP98nPyYPN+0Ck/hVROCrXurEthvB7vMjnyHUYfLzt4oj9dJOO803F3GR"
                          "aRH6EbKJcnF2Dw==\n"_s;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 'K') {
        const QString keyText = inputText(data + 1, size - 1);
        if (verifyMinisign(download, signature, keyText)) {
            // An Ed25519 signature holds under one key only.
            const QByteArray file = QByteArray::fromBase64(keyText.trimmed().toUtf8());
            require(file.contains(keyLine), "only the signing key accepts its signature");
        }
        return 0;
    }
    (void)verifyMinisign(download, inputText(data, size), key);
    return 0;
}
