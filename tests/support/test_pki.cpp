/*
 * Generates P-256 keys and X.509 v3 certificates with OpenSSL. The authority certificate is
 * self-signed, and leaf certificates are signed with the authority's key. TestCredential holds
 * both handles through shared_ptr, so copies share the same objects. ScopedTrust writes the
 * authority PEM into its own temporary folder, points SSL_CERT_FILE at it and sets both no_proxy
 * spellings. It restores the earlier values in reverse order. Members are built before its body
 * runs and destroyed after its destructor body, so the folder exists before the file is written
 * and is removed only after the environment is restored.
 */
#include "tests/support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <stdexcept>

namespace selvane::testkit {

namespace {

std::shared_ptr<EVP_PKEY> newKey() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!key) throw std::runtime_error("test key generation failed");
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("test certificate extension refused: " + value);
  // X509_add_ext stores a copy, so this extension is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// issuer == nullptr makes a self-signed certificate.
std::shared_ptr<X509> newCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                                     EVP_PKEY* issuerKey, bool authority,
                                     const std::string& altNames) {
  std::shared_ptr<X509> cert(X509_new(), X509_free);
  X509* x = cert.get();
  // X509 versions count from 0, so 2 means version 3, which extensions need.
  X509_set_version(x, 2);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
  // 63 random bits keep the serial non-negative and within 8 bytes.
  BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x));
  // Backdating by an hour lets a slightly skewed clock still accept the certificate.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // A self-signed certificate names itself as issuer.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer certificate is passed so that authority keyid can find its subject key identifier;
  // for the authority itself, x plays both roles.
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  addExtension(x, &ctx, NID_subject_key_identifier, "hash");
  if (authority) {
    addExtension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // keyid:always needs the issuer's subject key identifier, which every authority certificate
    // gets above.
    addExtension(x, &ctx, NID_authority_key_identifier, "keyid:always");
    addExtension(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, &ctx, NID_key_usage, "critical,digitalSignature");
    addExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
    if (!altNames.empty()) addExtension(x, &ctx, NID_subject_alt_name, altNames);
  }
  // A self-signed certificate is signed with its own key, a leaf with the issuer's key.
  if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
    throw std::runtime_error("test certificate signing failed");
  return cert;
}

}  // namespace

std::string TestCredential::certificatePem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), certificate_.get());
  char* data = nullptr;
  // Memory BIO data is not NUL-terminated, so the length returned here bounds the string.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) {
  self_.key_ = newKey();
  self_.certificate_ = newCertificate(self_.key_.get(), commonName, nullptr, nullptr, true, "");
}

TestCredential TestCertificateAuthority::issue(const std::vector<std::string>& dnsNames,
                                               const std::vector<std::string>& ipAddresses) const {
  std::string altNames;
  for (const auto& n : dnsNames) altNames += (altNames.empty() ? "DNS:" : ",DNS:") + n;
  for (const auto& ip : ipAddresses) altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;
  TestCredential leaf;
  leaf.key_ = newKey();
  // The common name is the first DNS name, or fixed text when only IP addresses are given.
  const std::string commonName = dnsNames.empty() ? std::string("loopback test server") : dnsNames[0];
  leaf.certificate_ = newCertificate(leaf.key_.get(), commonName, self_.certificate(), self_.key(),
                                     false, altNames);
  return leaf;
}

ScopedTrust::ScopedTrust(const TestCertificateAuthority& authority) {
  bundle_ = dir_.file("trusted-ca.pem");
  if (!writeFile(bundle_, authority.certificatePem()))
    throw std::runtime_error("cannot write the test CA bundle");
  set("SSL_CERT_FILE", bundle_);
  set("no_proxy", "127.0.0.1,localhost,::1");
  set("NO_PROXY", "127.0.0.1,localhost,::1");
}

ScopedTrust::~ScopedTrust() {
  // Reverse order means a name set more than once ends at its earliest saved value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->present)
      ::setenv(it->name.c_str(), it->value.c_str(), 1);
    else
      ::unsetenv(it->name.c_str());
  }
}

// Records whether the variable existed before overwriting it, so that the destructor can unset a
// variable that was absent.
void ScopedTrust::set(const char* name, const std::string& value) {
  Saved s;
  s.name = name;
  if (const char* old = std::getenv(name)) {
    s.present = true;
    s.value = old;
  }
  saved_.push_back(s);
  ::setenv(name, value.c_str(), 1);
}

}  // namespace selvane::testkit
