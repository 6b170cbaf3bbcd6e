#pragma once

// One owning pointer per OpenSSL object type the program keeps, each freed
// with its own OpenSSL free function. The types are declared here exactly as
// OpenSSL declares them, so this header needs no OpenSSL header; the .cpp
// files that make and use the objects include OpenSSL's and link
// lumivane_openssl.

#include <memory>

typedef struct bio_st BIO;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace lumivane::ssl {

struct Free {
  void operator()(BIO* p) const;
  void operator()(EVP_CIPHER_CTX* p) const;
  void operator()(EVP_MD_CTX* p) const;
  void operator()(EVP_PKEY* p) const;
  void operator()(X509* p) const;
};

using Bio = std::unique_ptr<BIO, Free>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Free>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Free>;
using Pkey = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;

}  // namespace lumivane::ssl
