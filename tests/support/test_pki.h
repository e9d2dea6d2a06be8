#pragma once
// Certificates for loopback TLS tests, made at run time (no key material is kept on disk
// beyond the scope of a test): a test certificate authority, server certificates it issues,
// and a scope in which the HTTPS client trusts that authority.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace selvane::testkit {

// A private key and its certificate.
class TestCredential {
 public:
  X509* certificate() const { return certificate_.get(); }
  EVP_PKEY* key() const { return key_.get(); }
  std::string certificatePem() const;

 private:
  friend class TestCertificateAuthority;
  std::shared_ptr<X509> certificate_;
  std::shared_ptr<EVP_PKEY> key_;
};

class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& commonName = "Selvane Test CA");

  // A TLS server certificate for the given DNS names and IP addresses, valid from an hour ago
  // for two days.
  TestCredential issue(const std::vector<std::string>& dnsNames,
                       const std::vector<std::string>& ipAddresses = {}) const;

  std::string certificatePem() const { return self_.certificatePem(); }

 private:
  TestCredential self_;
};

// While it lives, SSL_CERT_FILE names a file holding the authority's certificate (and nothing
// else), and no_proxy keeps loopback traffic away from any configured proxy. The previous
// environment comes back at the end of the scope.
class ScopedTrust {
 public:
  explicit ScopedTrust(const TestCertificateAuthority& authority);
  ~ScopedTrust();
  ScopedTrust(const ScopedTrust&) = delete;
  ScopedTrust& operator=(const ScopedTrust&) = delete;

  const std::string& bundlePath() const { return bundle_; }

 private:
  struct Saved {
    std::string name;
    bool present = false;
    std::string value;
  };
  void set(const char* name, const std::string& value);

  ScopedTempDir dir_;
  std::string bundle_;
  std::vector<Saved> saved_;
};

}  // namespace selvane::testkit
