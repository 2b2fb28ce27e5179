// The first byte picks the reader; the rest is its input. Every reader must either answer or
// throw AppException, never crash, hang or read out of bounds.
#include "data/app_exception.h"
#include "data/cipher.h"
#include "service/http_message.h"
#include "service/multipart_reader.h"
#include "service/service_auth.h"

#include <cstddef>
#include <cstdint>

using namespace brevane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    try {
        switch (data[0] % 4) {
        case 0: {
            // A whole body with a content type on its first line.
            const qsizetype eol = input.indexOf('\n');
            const QByteArrayView type = eol < 0 ? input : input.first(eol);
            const QByteArrayView body = eol < 0 ? QByteArrayView() : input.sliced(eol + 1);
            if (const auto boundary = multipartBoundary(type)) {
                MultipartLimits limits;
                limits.maxParts = 8;
                limits.maxPartHeaderBytes = 512;
                for (const MultipartPart &part : readMultipart(body, *boundary, limits)) {
                    (void)part.header("basePath");
                    if (part.content.size() > body.size())
                        __builtin_trap();
                }
            }
            break;
        }
        case 1: {
            // A body after a fixed boundary, so that the fuzzer reaches the parts quickly.
            for (const MultipartPart &part : readMultipart(input, "XyZ"))
                if (part.content.data() < input.data() || part.content.data() + part.content.size() > input.end())
                    __builtin_trap();
            break;
        }
        case 2: {
            HttpHead head;
            const HeadParse result = parseHttpHead(input, 1024, head);
            if (result == HeadParse::Complete && (head.length > input.size() || head.contentLength < 0))
                __builtin_trap();
            break;
        }
        case 3: {
            const QString origin = QStringLiteral("http://127.0.0.1:7760");
            HttpRequest request;
            request.method = "POST";
            request.headers.append(qMakePair(QByteArray("host"), QByteArray("127.0.0.1:7760")));
            request.body = input.toByteArray();
            const QByteArray &body = request.body;
            const JsonKind kind = body.size() % 3 == 0 ? JsonKind::Any
                                  : body.size() % 3 == 1 ? JsonKind::Object : JsonKind::Text;
            (void)readEncryptedJson(request, kind);
            // The same bytes as a plain payload must survive the round trip.
            const QString text = QString::fromUtf8(body);
            if (decryptPayload(origin, encryptPayload(origin, text)) != text)
                __builtin_trap();
            break;
        }
        }
    } catch (const AppException &) {
    }
    return 0;
}
