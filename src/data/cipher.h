#pragma once

#include "data/app_exception.h"

#include <QByteArray>
#include <QString>

namespace brevane {

/// The fixed 16-character IV shared by the stored values and the wire payloads.
inline constexpr char kCipherIv[] = "b7e2c91a4f0d6385";

/// Default of the store key (overridden by the environment variable BREVANE_STORE_KEY).
inline constexpr char kDefaultStoreKey[] = "7c3e90d5ab14f6e82d0c9b7a5e3f1d68";

/// Prefix of encrypted values in the `store` table.
inline constexpr char kEncryptedPrefix[] = "encrypted_";

/// AES-256-CTR (128-bit big-endian counter starting at the IV) over the PKCS7-padded plain text.
/// Throws AppException when the key is not 32 bytes or the IV not 16.
QByteArray aesCtrEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
/// The inverse of aesCtrEncrypt; throws AppException on a bad length, key or padding.
QByteArray aesCtrDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher);

/// Strict standard Base64 decoding; throws AppException on any character outside the alphabet
/// or a truncated text.
QByteArray decodeBase64Strict(const QByteArray &text);
/// Strict UTF-8 decoding; throws AppException on malformed bytes.
QString decodeUtf8Strict(const QByteArray &bytes);

/// The store key in use: BREVANE_STORE_KEY when set at the first use, else the default.
QString storeKey();
/// Replaces the store key (start-up and tests).
void setStoreKey(const QString &key);
/// The stored rows cannot be read with the store key: it has the wrong size, or a store holds rows
/// and not one of them decrypts.
class StoreKeyError : public AppException {
public:
    using AppException::AppException;
};

/// Throws StoreKeyError when the store key is not 32 bytes, so that no store operation runs with it.
void checkStoreKey();

/// "encrypted_" + Base64 of the cipher text of the UTF-8 JSON text, under the store key.
QString encryptValue(const QString &json);
/// Decrypts a stored value; a value without the prefix is returned unchanged (plain JSON).
/// Throws AppException when the value cannot be decrypted.
QString decryptValue(const QString &stored);

/// decryptValue() on raw UTF-8 bytes, answering the plain bytes without validating their encoding
/// (the JSON parser that reads them does).
QByteArray decryptValueBytes(const QByteArray &stored);
/// The same, decoding into `buffer`, whose allocation a loop over many rows reuses; answers a shared
/// copy of `buffer` (or `stored` when it is plain), to be released before the next call.
QByteArray decryptValueBytes(const QByteArray &stored, QByteArray &buffer);

/// The payload key of an address: its first 32 characters, or the text left-padded with "0" to 32.
QString payloadKey(const QString &address);
/// Base64 of the cipher text of the text under payloadKey(address).
QString encryptPayload(const QString &address, const QString &text);
/// The plain text of a Base64 payload; throws AppException when it does not decrypt.
QString decryptPayload(const QString &address, const QString &base64);

} // namespace brevane
