#pragma once

#include <QString>

// Certificates for the TLS peers of the sending tests, made with openssl in a folder.
namespace TestCertificates {

// In folder: name-ca.pem (a CA), name-server.pem and name-server.key (a certificate for
// 127.0.0.1 signed by it). False, with openssl's complaint printed, when openssl fails.
bool makeCa(const QString &folder, const QString &name);

} // namespace TestCertificates
