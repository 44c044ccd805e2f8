#include "build_config.h"
#include "host/signature_check.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The build setting ONDRAKE_UPDATE_PUBLIC_KEY, read as the updater reads it: a key it cannot use
// would leave every install of this build without updates.
class TestUpdateKey : public QObject {
    Q_OBJECT

private slots:
    void theBuildsKeyIsAMinisignPublicKey() {
        QVERIFY2(isMinisignPublicKey(QString::fromLatin1(BuildConfig::updatePublicKey)),
                 "ONDRAKE_UPDATE_PUBLIC_KEY is not the Base64 of a minisign public-key file");
    }
};

QTEST_GUILESS_MAIN(TestUpdateKey)
#include "tst_update_key.moc"
