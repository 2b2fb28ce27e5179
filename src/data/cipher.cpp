/*
 * Encrypts and decrypts texts with AES-256-CTR, PKCS7 padding and Base64: stored values under the
 * store key, payloads under a key made from an address. Both directions meet in runCtrInPlace,
 * which XORs the data with a key stream cached per thread, or hands inputs over 1 MiB to OpenSSL.
 * Decryption runs strict Base64 decoding, the cipher, the padding check and, in the QString
 * variants, a UTF-8 check; a failing step throws AppException. The store key is process-wide
 * state, read at first use and replaced by setStoreKey.
 */
#include "data/cipher.h"

#include "data/app_exception.h"

#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace brevane {

namespace {

constexpr int kBlock = 16;

void checkKeyAndIv(const QByteArray &key, const QByteArray &iv) {
    if (key.size() != 32)
        throw AppException(QStringLiteral("cipher key must be 32 bytes, got %1").arg(key.size()));
    if (iv.size() != kBlock)
        throw AppException(QStringLiteral("cipher IV must be 16 bytes, got %1").arg(iv.size()));
}

// AES-256-CTR through OpenSSL over `data` in place. One context per thread is reused.
void runEvpCtrInPlace(const QByteArray &key, const QByteArray &iv, QByteArray &data) {
    // Each thread keeps its own context and frees it through the deleter when the thread ends. If
    // the allocation failed, the pointer stays null and later calls on that thread throw too.
    thread_local std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                                     EVP_CIPHER_CTX_free);
    // Initialising again with key and IV puts the counter back at its start, so nothing of the
    // previous call on this context carries over.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr,
                                   reinterpret_cast<const unsigned char *>(key.constData()),
                                   reinterpret_cast<const unsigned char *>(iv.constData())) != 1)
        throw AppException(QStringLiteral("cipher initialisation failed"));
    if (data.isEmpty())
        return;
    auto *bytes = reinterpret_cast<unsigned char *>(data.data());
    int written = 0;
    // Input and output may be the same buffer. CTR puts out as many bytes as it takes in, so no
    // final call is needed and a different count is an error.
    if (EVP_EncryptUpdate(ctx.get(), bytes, &written, bytes, int(data.size())) != 1 || written != data.size())
        throw AppException(QStringLiteral("cipher failed"));
}

// The counter-mode key stream of one key from the IV on. Every value starts its counter at the same
// IV, so a list load XORs each row with the same bytes instead of setting the cipher up per row.
struct KeyStream {
    QByteArray key;
    QByteArray iv;
    QByteArray bytes;
};

void wipe(QByteArray &bytes) {
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

constexpr qsizetype kKeyStreamStep = 4096;
constexpr qsizetype kKeyStreamLimit = qsizetype(1) << 20; // longer values go through OpenSSL directly

// The stream of `key` covering at least `size` bytes. Two per thread, so that the store key and one
// payload key used in turn do not push each other out.
const QByteArray &keyStream(const QByteArray &key, const QByteArray &iv, qsizetype size) {
    // The result refers to this thread's storage and holds only until the next call on the thread,
    // which may swap or replace the streams. The caller keeps `size` within kKeyStreamLimit, where
    // the stream stops growing.
    thread_local KeyStream streams[2];
    KeyStream *stream = &streams[0];
    if (stream->key != key || stream->iv != iv) {
        // Slot 0 is the one used last. On a miss the slots swap, and if the other one does not
        // match either, it is the older one that is overwritten: with A and B cached, A used last,
        // asking for C leaves C and A.
        std::swap(streams[0], streams[1]);
        if (stream->key != key || stream->iv != iv) {
            wipe(stream->bytes);
            *stream = KeyStream{key, iv, QByteArray()};
        }
    }
    if (stream->bytes.size() < size) {
        // Rounds up to whole steps, so 5000 bytes become 8192. Growth at least doubles: 9000 bytes
        // after that give 16384, not 12288, which spares a rebuild for each slightly longer value.
        const qsizetype rounded = (size + kKeyStreamStep - 1) / kKeyStreamStep * kKeyStreamStep;
        QByteArray bytes(std::min(std::max(rounded, 2 * stream->bytes.size()), kKeyStreamLimit), '\0');
        // Encrypting zeros yields the bare key stream. It is computed from the IV again, not
        // continued, and the old stream is dropped only afterwards, so a throw here leaves the
        // cached one intact.
        runEvpCtrInPlace(key, iv, bytes);
        wipe(stream->bytes);
        stream->bytes = std::move(bytes);
    }
    return stream->bytes;
}

// AES-256-CTR over `data` in place (CTR encrypts and decrypts alike).
void runCtrInPlace(const QByteArray &key, const QByteArray &iv, QByteArray &data) {
    // Checked before the empty case returns, so a wrong key size throws even when there is nothing
    // to process.
    checkKeyAndIv(key, iv);
    if (data.size() > kKeyStreamLimit) {
        runEvpCtrInPlace(key, iv, data);
        return;
    }
    if (data.isEmpty())
        return;
    const auto *stream = reinterpret_cast<const unsigned char *>(keyStream(key, iv, data.size()).constData());
    auto *bytes = reinterpret_cast<unsigned char *>(data.data());
    const qsizetype n = data.size();
    qsizetype i = 0;
    // memcpy avoids misaligned access, and byte order does not matter to XOR. Of 20 bytes this
    // loop covers 16 and the next one the last 4.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word, mask;
        std::memcpy(&word, bytes + i, 8);
        std::memcpy(&mask, stream + i, 8);
        word ^= mask;
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < n; ++i)
        bytes[i] ^= stream[i];
}

QString &storeKeyValue() {
    // Set once, on the first call; later changes to the environment have no effect. An unset and
    // an empty variable both give the default.
    static QString key = [] {
        const QString fromEnv = qEnvironmentVariable("BREVANE_STORE_KEY");
        return fromEnv.isEmpty() ? QString::fromLatin1(kDefaultStoreKey) : fromEnv;
    }();
    return key;
}

const QByteArray &ivBytes() {
    static const QByteArray iv(kCipherIv, kBlock);
    return iv;
}

QByteArray &storeKeyBytesValue() {
    // The UTF-8 form is kept so that rows need no conversion each. It is derived from the text
    // only at first use, so whoever changes the text must assign this as well.
    static QByteArray bytes = storeKeyValue().toUtf8();
    return bytes;
}
const QByteArray &storeKeyBytes() { return storeKeyBytesValue(); }

} // namespace

QByteArray aesCtrEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain) {
    // Between 1 and 16 bytes are added, each holding the count: 20 bytes get 12 bytes of value 12,
    // and 16 bytes get a whole extra block. An empty text becomes one block.
    const int pad = kBlock - int(plain.size() % kBlock);
    QByteArray data = plain;
    data.append(pad, char(pad));
    runCtrInPlace(key, iv, data);
    return data;
}

namespace {
// Decrypts in place and removes the PKCS7 padding.
void decryptInPlace(const QByteArray &key, const QByteArray &iv, QByteArray &data) {
    if (data.isEmpty() || data.size() % kBlock != 0)
        throw AppException(QStringLiteral("cipher text length %1 is not a whole number of blocks").arg(data.size()));
    runCtrInPlace(key, iv, data);
    const int pad = static_cast<unsigned char>(data.back());
    // CTR itself does not notice a wrong key, so the padding serves as the check: the last byte
    // must be 1 to 16 and that many final bytes must equal it. An end of 05 03 03 03 loses three
    // bytes, while 03 04 03 is refused.
    bool valid = pad >= 1 && pad <= kBlock;
    for (int i = 0; valid && i < pad; ++i)
        valid = static_cast<unsigned char>(data.at(data.size() - 1 - i)) == pad;
    if (!valid)
        throw AppException(QStringLiteral("wrong key or damaged data: invalid padding"));
    data.chop(pad);
}
} // namespace

QByteArray aesCtrDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher) {
    QByteArray data = cipher;
    decryptInPlace(key, iv, data);
    return data;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BREVANE_BASE64_SIMD 1
// Decodes 16 characters per step into 12 bytes (validation and translation by nibble look-ups);
// answers the number of characters consumed, stopping early at a character outside the alphabet or
// when fewer than 16 characters or 16 output bytes are left. The scalar loop finishes the text.
__attribute__((target("ssse3"))) static qsizetype decodeBase64Ssse3(const unsigned char *in, qsizetype n,
                                                              unsigned char *out, qsizetype outSize) {
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                        0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                        0x10, 0x10, 0x10, 0x10);
    const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i slash = _mm_set1_epi8(0x2f);
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    qsizetype i = 0;
    qsizetype o = 0;
    // Each store writes 16 bytes, of which 12 count. With 32 characters and 24 output bytes the
    // first step runs; the second would reach byte 28, so the last 16 characters are left to the
    // scalar loop.
    while (i + 16 <= n && o + 16 <= outSize) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // The shift works on 32-bit units and drags in bits of the neighbouring byte, which the
        // mask removes.
        const __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(chars, 4), nibble);
        const __m128i loNibbles = _mm_and_si128(chars, nibble);
        const __m128i lo = _mm_shuffle_epi8(lutLo, loNibbles);
        const __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
        const __m128i bad = _mm_and_si128(lo, hi);
        // A character is valid when its two look-ups share no bit. On a bad one the loop ends with
        // `i` still before its group, so the scalar loop reads it again and throws.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF)
            break;
        // '/' and '+' have the same high nibble but need different offsets. The comparison yields
        // -1 at '/', which moves it to an entry of its own.
        const __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(_mm_cmpeq_epi8(chars, slash), hiNibbles));
        const __m128i values = _mm_add_epi8(chars, roll);
        // Two multiply-and-add steps join four 6-bit values into 24 bits. For TWFu the values 19,
        // 22, 5, 46 give 19*64+22 = 1238 and 5*64+46 = 366, then 1238*4096+366 = 0x4D616E.
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o), _mm_shuffle_epi8(words, pack));
        i += 16;
        o += 12;
    }
    return i;
}

// The same 32 characters per step into 24 bytes (needs 32 output bytes left).
__attribute__((target("avx2"))) static qsizetype decodeBase64Avx2(const unsigned char *in, qsizetype n,
                                                            unsigned char *out, qsizetype outSize) {
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i slash = _mm256_set1_epi8(0x2f);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                          10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // The byte shuffle stays within each 128-bit half and leaves 12 bytes and 4 zeros in both.
    // This order brings the six filled 32-bit units together at the front.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    qsizetype i = 0;
    qsizetype o = 0;
    while (i + 32 <= n && o + 32 <= outSize) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
        const __m256i loNibbles = _mm256_and_si256(chars, nibble);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        if (!_mm256_testz_si256(lo, hi))
            break;
        const __m256i roll =
            _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(chars, slash), hiNibbles));
        const __m256i values = _mm256_add_epi8(chars, roll);
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + o), packed);
        i += 32;
        o += 24;
    }
    return i;
}
#endif

namespace {

// Strict standard Base64 of in[0, n) into `out`, which is resized to the decoded length.
void decodeBase64Into(const unsigned char *in, qsizetype n, QByteArray &out) {
    // Table-driven: list loads decode one value per row, and Qt's decoder is several times slower.
    static const auto table = [] {
        std::array<signed char, 256> t{};
        // '=' stays at -1 too, so padding outside the last two places is refused like any other
        // invalid character.
        t.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    if (n % 4 != 0)
        throw AppException(QStringLiteral("truncated Base64 text"));
    // Has to come before the last two characters are read; past this point there are at least
    // four.
    if (n == 0) {
        out.resize(0);
        return;
    }
    // A text ending in AB== counts 2 and its last group yields one byte. One ending in =A counts
    // 1, and the '=' then fails the table look-up of the last group.
    const int padding = (in[n - 1] == '=') + (in[n - 2] == '=');
    // An invalid character found after this leaves `out` resized and partly written.
    out.resize((n / 4) * 3 - padding);
    auto *const begin = reinterpret_cast<unsigned char *>(out.data());
    auto *o = begin;
    const qsizetype full = padding ? n - 4 : n;
    qsizetype start = 0;
#ifdef BREVANE_BASE64_SIMD
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (avx2) {
        start = decodeBase64Avx2(in, full, o, out.size());
        o += start / 4 * 3;
    }
    if (ssse3) {
        // Takes up where the wider loop stopped, with the input and output room that remain. Four
        // characters consumed stand for three bytes written.
        const qsizetype more = decodeBase64Ssse3(in + start, full - start, o, out.size() - (o - begin));
        start += more;
        o += more / 4 * 3;
    }
#endif
    // One table per position holding the value already shifted into place; bit 24 marks a character
    // outside the alphabet.
    static const auto shifted = [] {
        std::array<std::array<std::uint32_t, 256>, 4> t{};
        // The shifts are 18, 12, 6 and 0, so OR-ing one entry per position gives the 24-bit group.
        // Valid groups end at 0xFFFFFF, so one comparison finds an invalid character in any
        // position.
        for (int c = 0; c < 256; ++c)
            for (int pos = 0; pos < 4; ++pos)
                t[pos][c] = table[c] < 0 ? 0x1000000u : std::uint32_t(table[c]) << (18 - 6 * pos);
        return t;
    }();
    for (qsizetype i = start; i < full; i += 4) {
        const std::uint32_t v = shifted[0][in[i]] | shifted[1][in[i + 1]] | shifted[2][in[i + 2]] | shifted[3][in[i + 3]];
        if (v >= 0x1000000u)
            throw AppException(QStringLiteral("invalid Base64 text"));
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
    }
    if (padding) {
        const qsizetype i = n - 4;
        const int a = table[in[i]], b = table[in[i + 1]];
        const int c = padding == 2 ? 0 : table[in[i + 2]];
        if ((a | b | c) < 0)
            throw AppException(QStringLiteral("invalid Base64 text"));
        // For TWE= the values 19, 22 and 4 give 0x4D6100, of which the top two bytes are written.
        const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
        *o++ = static_cast<unsigned char>(v >> 16);
        if (padding == 1)
            *o++ = static_cast<unsigned char>(v >> 8);
    }
}

} // namespace

QByteArray decodeBase64Strict(const QByteArray &text) {
    QByteArray out;
    decodeBase64Into(reinterpret_cast<const unsigned char *>(text.constData()), text.size(), out);
    return out;
}

QString decodeUtf8Strict(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end an error instead of state kept for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy that does its work on conversion to QString, so hasError() means
    // something only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw AppException(QStringLiteral("wrong key or damaged data: invalid UTF-8"));
    return text;
}

QString storeKey() { return storeKeyValue(); }

void setStoreKey(const QString &key) {
    // The text and its UTF-8 form must change together. Cached key streams need no reset because
    // they are looked up by key. The length is not checked here but in checkStoreKey and on each
    // cipher call.
    storeKeyValue() = key;
    storeKeyBytesValue() = key.toUtf8();
}

void checkStoreKey() {
    if (storeKeyBytes().size() != 32)
        throw StoreKeyError(QStringLiteral("the store key (BREVANE_STORE_KEY) must be 32 bytes, got %1")
                               .arg(storeKeyBytes().size()));
}

QString encryptValue(const QString &json) {
    const QByteArray cipher = aesCtrEncrypt(storeKeyBytes(), ivBytes(), json.toUtf8());
    return QLatin1String(kEncryptedPrefix) + QString::fromLatin1(cipher.toBase64());
}

QString decryptValue(const QString &stored) {
    const QLatin1String prefix(kEncryptedPrefix);
    if (!stored.startsWith(prefix))
        return stored;
    const QByteArray cipher = decodeBase64Strict(stored.mid(prefix.size()).toLatin1());
    return decodeUtf8Strict(aesCtrDecrypt(storeKeyBytes(), ivBytes(), cipher));
}

QByteArray decryptValueBytes(const QByteArray &stored) {
    QByteArray plain;
    return decryptValueBytes(stored, plain);
}

QByteArray decryptValueBytes(const QByteArray &stored, QByteArray &buffer) {
    const qsizetype prefix = qsizetype(sizeof(kEncryptedPrefix)) - 1;
    if (!stored.startsWith(QByteArrayView(kEncryptedPrefix, prefix)))
        return stored;
    // Reads the Base64 part behind the prefix without copying it. `buffer` must be another object
    // than `stored`, because it is resized before it is filled.
    decodeBase64Into(reinterpret_cast<const unsigned char *>(stored.constData()) + prefix, stored.size() - prefix,
                     buffer);
    decryptInPlace(storeKeyBytes(), ivBytes(), buffer);
    return buffer;
}

QString payloadKey(const QString &address) {
    // Counts UTF-16 units, while the cipher needs 32 bytes: an address with characters outside
    // ASCII gives a longer UTF-8 key, which is refused with an exception. For abc the key is 29
    // zeros and abc.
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
