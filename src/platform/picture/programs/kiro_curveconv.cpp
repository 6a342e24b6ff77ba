// kiro_curveconv: one Windows metafile (placeable or plain WMF, or EMF) read
// from standard input, its SVG written to standard output.
//
// The metafile parsers are old C code and the pictures arrive from outside
// (TORVA, transfer files sent by e-mail), so KIRO never runs them in its own
// process: it starts this program once per picture, with a time limit, and
// the program limits its own address space and processor time before it
// reads a byte. A picture that crashes or exhausts the parser ends this
// process, not KIRO.
//
//   kiro_curveconv [--memory-mb N] [--cpu-seconds N] < picture > svg
//
// Exit codes: 0 converted; 1 not converted (reason on standard error);
// 2 not a metafile; 3 wrong use.

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 32u << 20;

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    if (b.size() < at + 4)
        return 0;
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t le16(const std::vector<unsigned char>& b, std::size_t at)
{
    if (b.size() < at + 2)
        return 0;
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

bool isEmf(const std::vector<unsigned char>& b)
{
    return le32(b, 0) == 1 && b.size() >= 44 && std::memcmp(b.data() + 40, " EMF", 4) == 0;
}

bool isWmf(const std::vector<unsigned char>& b)
{
    if (le32(b, 0) == 0x9AC6CDD7u)
        return true;
    return (le16(b, 0) == 1 || le16(b, 0) == 2) && le16(b, 2) == 9 && (le16(b, 4) == 0x0300 || le16(b, 4) == 0x0100);
}

void limit(int resource, rlim_t value)
{
    rlimit r{value, value};
    setrlimit(resource, &r);
}

int convertWmf(std::vector<unsigned char>& bytes)
{
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        std::fputs("the metafile library could not start\n", stderr);
        if (api)
            wmf_api_destroy(api);
        return 1;
    }
    int rc = 1;
    wmfD_Rect bbox{};
    unsigned int width = 0;
    unsigned int height = 0;
    if (wmf_mem_open(api, bytes.data(), long(bytes.size())) != wmf_E_None || wmf_scan(api, 0, &bbox) != wmf_E_None) {
        std::fputs("the metafile could not be read\n", stderr);
    } else if (wmf_display_size(api, &width, &height, 72, 72) != wmf_E_None || width == 0 || height == 0) {
        std::fputs("the metafile has no size\n", stderr);
    } else {
        wmf_svg_t* svg = WMF_SVG_GetData(api);
        svg->out = wmf_stream_create(api, stdout);
        svg->Description = const_cast<char*>("curve");
        svg->bbox = bbox;
        // The drawing's size in the SVG: the picture fitted into 768 x 512,
        // as the libwmf tools do, so that a small metafile is not drawn with
        // lines as thick as its features.
        const double scale = std::min(768.0 / width, 512.0 / height);
        svg->width = std::max(1u, static_cast<unsigned int>(width * scale + 0.5));
        svg->height = std::max(1u, static_cast<unsigned int>(height * scale + 0.5));
        svg->flags |= WMF_SVG_INLINE_IMAGES;
        if (wmf_play(api, 0, &bbox) == wmf_E_None)
            rc = 0;
        else
            std::fputs("the metafile could not be drawn\n", stderr);
    }
    wmf_api_destroy(api);
    return rc;
}

int convertEmf(std::vector<unsigned char>& bytes)
{
    generatorOptions options{};
    options.nameSpace = nullptr;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = 0;
    options.imgHeight = 0;
    char* out = nullptr;
    std::size_t length = 0;
    emf2svg(reinterpret_cast<char*>(bytes.data()), bytes.size(), &out, &length, &options);
    if (!out || length == 0) {
        std::fputs("the enhanced metafile could not be converted\n", stderr);
        std::free(out);
        return 1;
    }
    const bool written = std::fwrite(out, 1, length, stdout) == length;
    std::free(out);
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    long memoryMB = 512;
    long cpuSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--memory-mb" && i + 1 < argc)
            memoryMB = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--cpu-seconds" && i + 1 < argc)
            cpuSeconds = std::strtol(argv[++i], nullptr, 10);
        else {
            std::fputs("usage: kiro_curveconv [--memory-mb N] [--cpu-seconds N] < metafile > svg\n", stderr);
            return 3;
        }
    }
    if (memoryMB > 0)
        limit(RLIMIT_AS, rlim_t(memoryMB) << 20);
    if (cpuSeconds > 0)
        limit(RLIMIT_CPU, rlim_t(cpuSeconds));
    limit(RLIMIT_CORE, 0);

    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        if (bytes.size() + n > kMaxInput) {
            std::fputs("the picture is too large\n", stderr);
            return 1;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (isEmf(bytes))
        return convertEmf(bytes);
    if (isWmf(bytes))
        return convertWmf(bytes);
    std::fputs("the picture is not a metafile\n", stderr);
    return 2;
}
