#include "data/cipher.h"

#include "data/app_exception.h"

#include <QStringDecoder>

#include <openssl/evp.h>

#include <memory>

namespace brevane {

namespace {

constexpr int kBlock = 16;

QByteArray runCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &input) {
    if (key.size() != 32)
        throw AppException(QStringLiteral("cipher key must be 32 bytes, got %1").arg(key.size()));
    if (iv.size() != kBlock)
        throw AppException(QStringLiteral("cipher IV must be 16 bytes, got %1").arg(iv.size()));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr,
                                   reinterpret_cast<const unsigned char *>(key.constData()),
                                   reinterpret_cast<const unsigned char *>(iv.constData())) != 1)
        throw AppException(QStringLiteral("cipher initialisation failed"));
    QByteArray out(input.size(), Qt::Uninitialized);
    int written = 0;
    if (!input.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                          reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) != 1)
        throw AppException(QStringLiteral("cipher failed"));
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &tail) != 1)
        throw AppException(QStringLiteral("cipher failed"));
    out.resize(written + tail);
    return out;
}

QString &storeKeyValue() {
    static QString key = [] {
        const QString fromEnv = qEnvironmentVariable("BREVANE_STORE_KEY");
        return fromEnv.isEmpty() ? QString::fromLatin1(kDefaultStoreKey) : fromEnv;
    }();
    return key;
}

QByteArray ivBytes() { return QByteArray(kCipherIv, kBlock); }

} // namespace

QByteArray aesCtrEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain) {
    const int pad = kBlock - int(plain.size() % kBlock);
    QByteArray padded = plain;
    padded.append(pad, char(pad));
    return runCtr(key, iv, padded);
}

QByteArray aesCtrDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher) {
    if (cipher.isEmpty() || cipher.size() % kBlock != 0)
        throw AppException(QStringLiteral("cipher text length %1 is not a whole number of blocks").arg(cipher.size()));
    QByteArray plain = runCtr(key, iv, cipher);
    const int pad = static_cast<unsigned char>(plain.back());
    bool valid = pad >= 1 && pad <= kBlock;
    for (int i = 0; valid && i < pad; ++i)
        valid = static_cast<unsigned char>(plain.at(plain.size() - 1 - i)) == pad;
    if (!valid)
        throw AppException(QStringLiteral("wrong key or damaged data: invalid padding"));
    plain.chop(pad);
    return plain;
}

QByteArray decodeBase64Strict(const QByteArray &text) {
    // Qt accepts a text whose "=" padding is missing; a length that is not a multiple of four is a
    // truncated text here.
    if (text.size() % 4 != 0)
        throw AppException(QStringLiteral("truncated Base64 text"));
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw AppException(QStringLiteral("invalid Base64 text"));
    return result.decoded;
}

QString decodeUtf8Strict(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw AppException(QStringLiteral("wrong key or damaged data: invalid UTF-8"));
    return text;
}

QString storeKey() { return storeKeyValue(); }

void setStoreKey(const QString &key) { storeKeyValue() = key; }

QString encryptValue(const QString &json) {
    const QByteArray cipher = aesCtrEncrypt(storeKey().toUtf8(), ivBytes(), json.toUtf8());
    return QLatin1String(kEncryptedPrefix) + QString::fromLatin1(cipher.toBase64());
}

QString decryptValue(const QString &stored) {
    const QLatin1String prefix(kEncryptedPrefix);
    if (!stored.startsWith(prefix))
        return stored;
    const QByteArray cipher = decodeBase64Strict(stored.mid(prefix.size()).toLatin1());
    return decodeUtf8Strict(aesCtrDecrypt(storeKey().toUtf8(), ivBytes(), cipher));
}

QString payloadKey(const QString &address) {
    if (address.size() >= 32)
        return address.left(32);
    return QString(32 - address.size(), QLatin1Char('0')) + address;
}

QString encryptPayload(const QString &address, const QString &text) {
    return QString::fromLatin1(aesCtrEncrypt(payloadKey(address).toUtf8(), ivBytes(), text.toUtf8()).toBase64());
}

QString decryptPayload(const QString &address, const QString &base64) {
    const QByteArray trimmed = base64.trimmed().toLatin1();
    const QByteArray cipher = decodeBase64Strict(trimmed);
    return decodeUtf8Strict(aesCtrDecrypt(payloadKey(address).toUtf8(), ivBytes(), cipher));
}

} // namespace brevane
