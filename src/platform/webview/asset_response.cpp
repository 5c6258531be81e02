/*
 * Turns a request path into an embedded asset's key, looks the key up in the table of compressed
 * assets, inflates the Brotli body and labels it with a content type taken from the key's
 * extension. serve_asset runs the other three in that order. The content type is judged on the key
 * rather than the request path, so a request for "/" is served as the text/html of "/index.html".
 */
#include "platform/webview/asset_response.h"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

#include "base/ascii.h"

namespace zanvo::platform::webview {

std::string asset_key(std::string_view request_path) {
  std::string key(request_path);
  // An empty path becomes "/", which the next line turns into "/index.html", and "app.js" becomes
  // "/app.js". Because of this insert, key is never empty when back() is read.
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  if (key.back() == '/') key += "index.html";
  return key;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
      {"html", "text/html"},        {"htm", "text/html"},
      {"css", "text/css"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"json", "application/json"},
      {"map", "application/json"},  {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"txt", "text/plain"},
      {"wasm", "application/wasm"}, {"xml", "application/xml"},
  }};
  // Only the last path segment is searched for a dot. "/v1.2/LICENSE" has no extension and falls
  // to the default, "/x/App.JS" lowercases to "js" and gives text/javascript, and "/a.tar.gz"
  // looks up only "gz".
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string ext = base::to_ascii_lower(name.substr(dot + 1));
    for (const auto& [extension, type] : kTypes) {
      if (ext == extension) return type;
    }
  }
  return "application/octet-stream";
}

base::Result<std::string> brotli_decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return base::error("out of memory");
  std::string out;
  std::array<std::uint8_t, 16384> buffer{};
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  while (true) {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // Output from this round is appended before the result is examined, because a round that stops
    // for lack of room has still filled the buffer. The whole stream is passed in at once, so a
    // request for more input can only mean the stream ended early.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The stream ended, but input is left over after it.
        if (available_in != 0) return base::error("trailing bytes after the compressed asset");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return base::error("truncated compressed asset");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return base::error(std::string("corrupt compressed asset: ") +
                           BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

base::Result<AssetResponse> serve_asset(const config::EmbeddedAssets& assets,
                                        std::string_view request_path) {
  std::string key = asset_key(request_path);
  std::optional<std::string_view> compressed = assets.compressed(key);
  if (!compressed) return base::error("asset not found: " + key);
  base::Result<std::string> body = brotli_decompress(*compressed);
  if (!body) return base::error(key + ": " + body.error());
  return AssetResponse{std::string(mime_type_for(key)), std::move(body).value()};
}

}  // namespace zanvo::platform::webview
