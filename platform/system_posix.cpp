/*
 * Answers the program's questions about clock, temporary folder, language, process id, random
 * bytes and environment through the C library, GLib and the kernel. Most of the code turns a POSIX
 * locale name into a Windows language id: user_default_ui_language() picks the variable,
 * ui_language_from_locale() splits and normalises its value, and find_id() looks the parts up in
 * two constant tables. Nothing is cached here, so a changed environment shows in the next call.
 */
#include <glib.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/system.h"

namespace platform {

namespace {

// A row of either table. Names are compared exactly, so a new row needs a lower-case language, an
// upper-case region after an underscore, and an id other than 0, which find_id() returns for "not
// found".
struct LangId {
  std::string_view name;
  std::uint16_t id;
};

// A language alone: Windows' id for its primary language with the default
// sublanguage (or, where Windows defines no such pair, its main country).
constexpr LangId kLanguages[] = {
    {"af", 0x0436},  {"am", 0x045E},  {"ar", 0x0401},  {"as", 0x044D},  {"az", 0x042C},
    {"be", 0x0423},  {"bg", 0x0402},  {"bn", 0x0445},  {"bo", 0x0451},  {"br", 0x047E},
    {"bs", 0x141A},  {"ca", 0x0403},  {"ckb", 0x0492}, {"cs", 0x0405},  {"cy", 0x0452},
    {"da", 0x0406},  {"de", 0x0407},  {"dv", 0x0465},  {"el", 0x0408},  {"en", 0x0409},
    {"es", 0x0C0A},  {"et", 0x0425},  {"eu", 0x042D},  {"fa", 0x0429},  {"fi", 0x040B},
    {"fil", 0x0464}, {"fo", 0x0438},  {"fr", 0x040C},  {"fy", 0x0462},  {"ga", 0x083C},
    {"gd", 0x0491},  {"gl", 0x0456},  {"gu", 0x0447},  {"ha", 0x0468},  {"he", 0x040D},
    {"hi", 0x0439},  {"hr", 0x041A},  {"hu", 0x040E},  {"hy", 0x042B},  {"id", 0x0421},
    {"ig", 0x0470},  {"is", 0x040F},  {"it", 0x0410},  {"iu", 0x045D},  {"ja", 0x0411},
    {"ka", 0x0437},  {"kk", 0x043F},  {"kl", 0x046F},  {"km", 0x0453},  {"kn", 0x044B},
    {"ko", 0x0412},  {"kok", 0x0457}, {"ky", 0x0440},  {"lb", 0x046E},  {"lo", 0x0454},
    {"lt", 0x0427},  {"lv", 0x0426},  {"mi", 0x0481},  {"mk", 0x042F},  {"ml", 0x044C},
    {"mn", 0x0450},  {"mr", 0x044E},  {"ms", 0x043E},  {"mt", 0x043A},  {"nb", 0x0414},
    {"ne", 0x0461},  {"nl", 0x0413},  {"nn", 0x0814},  {"no", 0x0414},  {"oc", 0x0482},
    {"or", 0x0448},  {"pa", 0x0446},  {"pl", 0x0415},  {"ps", 0x0463},  {"pt", 0x0416},
    {"rm", 0x0417},  {"ro", 0x0418},  {"ru", 0x0419},  {"rw", 0x0487},  {"sa", 0x044F},
    {"se", 0x043B},  {"si", 0x045B},  {"sk", 0x041B},  {"sl", 0x0424},  {"sq", 0x041C},
    {"sr", 0x281A},  {"sv", 0x041D},  {"sw", 0x0441},  {"syr", 0x045A}, {"ta", 0x0449},
    {"te", 0x044A},  {"tg", 0x0428},  {"th", 0x041E},  {"tk", 0x0442},  {"tl", 0x0464},
    {"tn", 0x0432},  {"tr", 0x041F},  {"tt", 0x0444},  {"ug", 0x0480},  {"uk", 0x0422},
    {"ur", 0x0420},  {"uz", 0x0443},  {"vi", 0x042A},  {"wo", 0x0488},  {"xh", 0x0434},
    {"yo", 0x046A},  {"zh", 0x0804},  {"zu", 0x0435},
};

// Language and region pairs whose id differs from the language's own, plus
// the main pairs themselves.
constexpr LangId kRegions[] = {
    {"ar_AE", 0x3801}, {"ar_BH", 0x3C01}, {"ar_DZ", 0x1401}, {"ar_EG", 0x0C01}, {"ar_IQ", 0x0801},
    {"ar_JO", 0x2C01}, {"ar_KW", 0x3401}, {"ar_LB", 0x3001}, {"ar_LY", 0x1001}, {"ar_MA", 0x1801},
    {"ar_OM", 0x2001}, {"ar_QA", 0x4001}, {"ar_SA", 0x0401}, {"ar_SY", 0x2801}, {"ar_TN", 0x1C01},
    {"ar_YE", 0x2401}, {"bn_BD", 0x0845}, {"bn_IN", 0x0445}, {"de_AT", 0x0C07}, {"de_CH", 0x0807},
    {"de_DE", 0x0407}, {"de_LI", 0x1407}, {"de_LU", 0x1007}, {"en_AU", 0x0C09}, {"en_BZ", 0x2809},
    {"en_CA", 0x1009}, {"en_GB", 0x0809}, {"en_IE", 0x1809}, {"en_IN", 0x4009}, {"en_JM", 0x2009},
    {"en_MY", 0x4409}, {"en_NZ", 0x1409}, {"en_PH", 0x3409}, {"en_SG", 0x4809}, {"en_TT", 0x2C09},
    {"en_US", 0x0409}, {"en_ZA", 0x1C09}, {"en_ZW", 0x3009}, {"es_AR", 0x2C0A}, {"es_BO", 0x400A},
    {"es_CL", 0x340A}, {"es_CO", 0x240A}, {"es_CR", 0x140A}, {"es_DO", 0x1C0A}, {"es_EC", 0x300A},
    {"es_ES", 0x0C0A}, {"es_GT", 0x100A}, {"es_HN", 0x480A}, {"es_MX", 0x080A}, {"es_NI", 0x4C0A},
    {"es_PA", 0x180A}, {"es_PE", 0x280A}, {"es_PR", 0x500A}, {"es_PY", 0x3C0A}, {"es_SV", 0x440A},
    {"es_US", 0x540A}, {"es_UY", 0x380A}, {"es_VE", 0x200A}, {"fa_IR", 0x0429}, {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_FR", 0x040C}, {"fr_LU", 0x140C}, {"fr_MC", 0x180C},
    {"it_CH", 0x0810}, {"it_IT", 0x0410}, {"ms_BN", 0x083E}, {"ms_MY", 0x043E}, {"nl_BE", 0x0813},
    {"nl_NL", 0x0413}, {"pa_PK", 0x0846}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"ro_MD", 0x0818},
    {"ru_MD", 0x0819}, {"ru_RU", 0x0419}, {"sr_ME", 0x301A}, {"sr_RS", 0x281A}, {"sv_FI", 0x081D},
    {"sv_SE", 0x041D}, {"ta_IN", 0x0449}, {"ta_LK", 0x0849}, {"ur_IN", 0x0820}, {"ur_PK", 0x0420},
    {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404},
};

template <size_t N>
std::uint16_t find_id(const LangId (&table)[N], std::string_view name) {
  auto it = std::find_if(std::begin(table), std::end(table),
                         [&](const LangId& e) { return e.name == name; });
  return it == std::end(table) ? 0 : it->id;
}

// Changes ASCII letters only and does not consult the C locale, so under Turkish rules an "I"
// still becomes a plain "i" and the table lookup works. Other bytes pass through as they are.
std::string ascii_case(std::string_view s, bool upper) {
  std::string out(s);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// This is wall-clock time, so it can jump back when the clock is set. Fractions of a millisecond
// are cut off, not rounded.
std::int64_t unix_time_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::filesystem::path temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The value is returned as written, without a check that the
  // folder exists.
  if (dir && *dir) return dir;
  return "/tmp";
}

std::uint16_t ui_language_from_locale(std::string_view locale) {
  // language[_REGION][.codeset][@modifier]
  std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  // A name without a separator is taken whole, since substr accepts npos as its length. "C.UTF-8"
  // has been cut to "C" by now and ends here.
  if (language == "C" || language == "POSIX") return 0;
  std::string lang = ascii_case(language, false);
  std::uint16_t own = find_id(kLanguages, lang);
  if (own == 0) return 0;
  // The length test must come first: a bare "de" has no character after the language to look at. A
  // "." or "@" in that place means that no region was given.
  if (language.size() < locale.size() && locale[language.size()] == '_') {
    std::string_view rest = locale.substr(language.size() + 1);
    std::string region = ascii_case(rest.substr(0, rest.find_first_of(".@")), true);
    // "de_at.UTF-8" has the own id 0x0407, then finds "de_AT" and returns 0x0C07. "de_BE" has no
    // row in kRegions and falls back to 0x0407.
    if (std::uint16_t pair = find_id(kRegions, lang + "_" + region)) return pair;
  }
  return own;
}

std::uint16_t user_default_ui_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is not empty settles the answer even if it yields 0: with LC_ALL=C
    // and LANG=de_DE the result is 0, not German.
    if (value && *value) return ui_language_from_locale(value);
  }
  return 0;
}

void set_app_identity(std::string_view app_id) {
  // GTK takes the window class (WM_CLASS, the Wayland app id) from the
  // program name, and desktops group windows and find our .desktop file by it.
  g_set_prgname(std::string(app_id).c_str());
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool random_bytes(std::span<unsigned char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    // getrandom may deliver fewer bytes than asked for, so each round continues behind those
    // already written. An empty span succeeds without a call; after a false result the front of
    // the span may already be overwritten.
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A variable set to nothing gives an empty string, not none. The name is copied because getenv
// needs a terminating nul, which a string_view need not have; the value is copied because a later
// change to the environment can invalidate getenv's pointer.
std::optional<std::string> environment_text(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
  auto value = environment_text(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace platform
