/*
 * Builds a certificate chain with the openssl command line: a self-signed CA, then a server key
 * and signing request, then a server certificate signed by the CA. Every step runs inside the
 * folder, so file names are relative to it. The && chain stops at the first failing step.
 */
#include "test_certificates.h"

#include "test_support.h"

#include <QDebug>
#include <QDir>
#include <QProcess>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace TestCertificates {

namespace {

bool openssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(u"openssl"_s, arguments);
    // A run that takes over 30 seconds, or that exits non-zero, fails, and openssl's stderr is
    // printed as the reason.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning().noquote() << QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

bool makeCa(const QString &folder, const QString &name)
{
    // Each key is a P-256 EC key left unencrypted by -nodes, so a peer can load it without a
    // passphrase.
    const QStringList ecKey{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
    TestSupport::writeFile(QDir(folder).filePath(u"server.ext"_s),
                           "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                           "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    return openssl(folder, QStringList{u"req"_s, u"-x509"_s} + ecKey
                               + QStringList{u"-keyout"_s, name + u"-ca.key"_s, u"-out"_s, name + u"-ca.pem"_s,
                                             u"-days"_s, u"2"_s, u"-subj"_s, u"/CN="_s + name + u" Test CA"_s,
                                             u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s,
                                             u"-addext"_s, u"keyUsage=critical,keyCertSign,cRLSign"_s})
           && openssl(folder, QStringList{u"req"_s} + ecKey
                                  + QStringList{u"-keyout"_s, name + u"-server.key"_s, u"-out"_s, name + u"-server.csr"_s,
                                                u"-subj"_s, u"/CN=127.0.0.1"_s})
           && openssl(folder, {u"x509"_s, u"-req"_s, u"-in"_s, name + u"-server.csr"_s, u"-CA"_s, name + u"-ca.pem"_s,
                               u"-CAkey"_s, name + u"-ca.key"_s, u"-CAcreateserial"_s, u"-out"_s,
                               name + u"-server.pem"_s, u"-days"_s, u"2"_s, u"-extfile"_s, u"server.ext"_s});
}

} // namespace TestCertificates
