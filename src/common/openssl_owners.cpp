/*
 * Gives each OpenSSL object type its matching free function; BIO_free releases a single BIO, so a
 * chain is not freed through its first link.
 */
#include "common/openssl_owners.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace lumivane::ssl {

void Free::operator()(BIO* p) const { BIO_free(p); }
void Free::operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
void Free::operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
void Free::operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
void Free::operator()(X509* p) const { X509_free(p); }

}  // namespace lumivane::ssl
