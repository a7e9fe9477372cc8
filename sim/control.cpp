/*
 * Turns one command line into calls on the simulated gateway and answers with text that ends in an
 * ok or error line. execute trims the line, splits it into words, finds the first word in
 * kCommands and hands a Call to that handler. Handlers check their arguments before they store
 * anything. Free text is cut from the line itself at a word's start offset, so the blanks inside
 * it survive the splitting. The stamp functions convert between digits and the swapped-nibble
 * bytes used in reports.
 */
#include "sim/control.h"

#include "sim/text.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <vector>

namespace sim {

namespace {

// The two vectors run in parallel: starts[i] belongs to words[i]. A handler uses the offset to
// take everything from word i to the end of the line.
struct Words {
    std::vector<std::string> words;
    std::vector<size_t> starts; // where each word begins in the line
};

// Only blanks and tabs separate words, and there is no quoting. "sms  A b" gives the words sms, A
// and b with the starts 0, 5 and 7.
Words split(const std::string& line) {
    Words w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // Trailing blanks end here; without this test they would add an empty word.
        if (i >= line.size())
            break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        w.words.push_back(line.substr(start, i - start));
        w.starts.push_back(start);
    }
    return w;
}

// Base 0 lets a number be written as 31, 0x1F or 037. A sign is refused beforehand because strtoul
// accepts "-1" and wraps it to a huge value. The max check is what allows callers to narrow the
// result with a plain cast.
bool toUnsigned(const std::string& s, unsigned long max, unsigned long* out) {
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    // errno catches overflow, and *end catches trailing characters, as in "12x".
    if (errno || *end || v > max)
        return false;
    *out = v;
    return true;
}

bool toChance(const std::string& s, double* out) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The range test is written as a negation so that "nan", which strtod accepts, is refused too:
    // NaN fails both comparisons. An empty string needs its own test, since strtod leaves *end at
    // the terminator for it.
    if (s.empty() || errno || *end || !(v >= 0.0 && v <= 1.0))
        return false;
    *out = v;
    return true;
}

// "off" | P (0..1) | "next" N, starting at words[at]; *used gets the words taken.
bool parseTrigger(const std::vector<std::string>& w, size_t at, Trigger* t, size_t* used) {
    // Callers use *used to find what follows the trigger. For "next 5" at word 1 it is 2, so a
    // further argument would be word 3.
    if (at >= w.size())
        return false;
    if (w[at] == "off") {
        *t = Trigger::off();
        *used = 1;
        return true;
    }
    if (w[at] == "next") {
        unsigned long n = 0;
        if (at + 1 >= w.size() || !toUnsigned(w[at + 1], 1000000000ul, &n))
            return false;
        *t = Trigger::next(static_cast<uint32_t>(n));
        *used = 2;
        return true;
    }
    // A bare number is a chance and not a count: "1" means probability one, while a single
    // occurrence is written "next 1".
    double p = 0;
    if (!toChance(w[at], &p))
        return false;
    *t = Trigger::withChance(p);
    *used = 1;
    return true;
}

// Keeps a field a single word in a listing by writing each space as \s, so "a b" comes out as a\sb
// and the fields after it keep their positions.
std::string escapeWord(const std::string& bytes) {
    std::string t = bytesToControlText(bytes);
    std::string out;
    for (char c : t)
        out += c == ' ' ? std::string("\\s") : std::string(1, c);
    return out.empty() ? "\"\"" : out; // an empty field stays visible
}

const char* kOk = "ok\n";

std::string error(const std::string& why) {
    return "error " + why + "\n";
}

// One line without the closing ok, because both faults and state append that themselves. The
// garble kind is printed even while the garble trigger is off.
std::string describeFaults(Gateway& g) {
    const FaultSettings& s = g.faults().settings();
    std::ostringstream o;
    o << "faults seed=" << g.faults().currentSeed() << " drop-reply=" << s.dropReply.describe()
      << " garble=" << (s.garbleKind == Garble::Sum ? "sum:" : "end:") << s.garble.describe()
      << " noise=" << s.noise.describe() << "/" << s.noiseBytes << "B"
      << " pause=" << s.pause.describe() << "/" << s.pauseMs << "ms"
      << " delay=" << s.replyDelayMs << "ms pace=" << (g.tx().pacing() ? "on" : "off") << "\n";
    return o.str();
}

} // namespace

// Each digit pair becomes one byte with the units in the high nibble and the tens in the low one,
// so "25" gives 0x52. When a later pair is bad, out has already been partly overwritten, so it
// must not be used after false.
bool parseStamp(const std::string& digits, uint8_t out[6]) {
    if (digits.size() != 12)
        return false;
    for (int i = 0; i < 6; ++i) {
        const char t = digits[2 * i], u = digits[2 * i + 1];
        if (t < '0' || t > '9' || u < '0' || u > '9')
            return false;
        out[i] = static_cast<uint8_t>(((u - '0') << 4) | (t - '0'));
    }
    return true;
}

// The reverse of parseStamp: the low nibble is printed first, so 0x52 gives "25". A nibble above 9
// appears as a letter and the result always has 12 characters.
std::string formatStamp(const uint8_t stamp[6]) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s += digits[stamp[i] & 15];
        s += digits[stamp[i] >> 4];
    }
    return s;
}

void localStamp(uint8_t out[6]) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0. The year 2025 is 125, which leaves 25 and is
    // stored as 0x52, the same form parseStamp produces.
    const int v[6] = {tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour,       tm.tm_min,     tm.tm_sec};
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<uint8_t>(((v[i] % 10) << 4) | (v[i] / 10));
}

const char* Control::helpText() {
    return R"(Control commands (one per line; each answer ends with "ok" or "error <reason>"):
  sms [--time YYMMDDhhmmss] SENDER TEXT   queue a received-SMS report (0x23), repeated
                                          until the PC answers A0 23; TEXT is UTF-8 and
                                          may use \xNN \r \n \t \s \\ escapes
  signal N                 strength answered to 0x25 (0..255)
  status S [S...]          statuses answered to 0x24 in turn, the last repeating
                           (3 sent, 0 not sent, else pending), e.g. "status 1 1 3"
  status-each S [S...]     the same, starting over for every SMS taken
  repeat MS [GAP_MS]       report repeat interval (default 3000) and the gap before
                           the next report after an acknowledge (default 200)
  drop-reply P|next N|off  lose replies: with chance P (0..1) or the next N
  garble sum|end P|next N  corrupt the checksum or the end byte of sent frames
  garble off
  noise P|next N [BYTES]   junk bytes (default 4) before sent frames; noise off
  pause P|next N [MS]      a gap (default 1500 ms) in the middle of sent frames; pause off
  delay MS                 wait before each reply (default 0)
  pace on|off              pace output at the line rate (960 bytes/s)
  seed S                   reseed the fault generator (runs repeat given a seed)
  faults [off]             show the fault settings, or switch every fault off
  frames                   list the frames received: frame I MS STATUS HEX ; NOTE
  taken                    list the SMS taken with 0x22: taken I MS RECIPIENT TEXT
  outbox                   list reports not yet acknowledged: report I SENDS STAMP SENDER TEXT
  clear                    forget the frames and SMS listed so far
  clear-outbox             drop every pending report
  ident CODE MAJOR MINOR [TYPE]  identification answered to 0x30
  config OFFSET COUNT      show configuration bytes (hex)
  config-set OFFSET HEX    change configuration bytes; config-reset: factory record
  state                    signal, statuses, counts, faults
  help                     this text
  quit                     stop the simulator
)";
}

namespace {

// One command line as the handlers see it.
struct Call {
    // Apart from the gateway, the references point at locals of execute, so a Call must not be
    // kept after its handler returns.
    Gateway& gateway;
    const std::string& line; // without its line end
    const Words& sw;
    const std::vector<std::string>& w; // the words; w[0] is the command
    uint64_t nowMs;
    bool* quit;
};

// The "help " prefix keeps a line of the text from being mistaken for the ok or error line that
// closes an answer.
std::string runHelp(Call&) {
    std::string out;
    std::istringstream in(Control::helpText());
    for (std::string l; std::getline(in, l);)
        out += "help " + l + "\n";
    return out + kOk;
}

// The flag is only ever set here, never cleared, so the caller has to initialise it. The command
// is still answered with ok.
std::string runQuit(Call& c) {
    *c.quit = true;
    return kOk;
}

std::string runSms(Call& c) {
    const auto& w = c.w;
    size_t at = 1;
    uint8_t stamp[6];
    // The current time is the default; a valid --time overwrites it, and an invalid one returns
    // before the stamp is used.
    localStamp(stamp);
    if (at < w.size() && w[at] == "--time") {
        if (at + 1 >= w.size() || !parseStamp(w[at + 1], stamp))
            return error("time stamp must be YYMMDDhhmmss");
        at += 2;
    }
    if (at >= w.size())
        return error("usage: sms [--time YYMMDDhhmmss] SENDER TEXT");
    std::string sender, text;
    // The sender is a single word, so a space in it has to be written as \s.
    if (!controlTextToBytes(w[at], &sender))
        return error("bad escape in sender");
    // The text is the rest of the line, not one word: "sms A b  c" queues "b  c" with both blanks.
    // Trailing blanks belong to it as well, and without a further word the text is empty.
    if (at + 1 < w.size() && !controlTextToBytes(c.line.substr(c.sw.starts[at + 1]), &text))
        return error("bad escape in text");
    // The limit follows from the frame: 255 payload bytes less the command byte, six stamp bytes
    // and two closing zeros leave 246 for sender and text.
    if (!c.gateway.injectSms(stamp, sender, text, c.nowMs))
        return error("sender and text must hold no zero byte and fit 246 bytes together");
    return kOk;
}

std::string runSignal(Call& c) {
    unsigned long n = 0;
    if (c.w.size() != 2 || !toUnsigned(c.w[1], 255, &n))
        return error("usage: signal 0..255");
    c.gateway.setSignal(static_cast<uint8_t>(n));
    return kOk;
}

// status and status-each
std::string runStatus(Call& c) {
    // The whole sequence is collected first, so one bad value leaves the previous sequence in
    // force.
    std::vector<uint8_t> seq;
    unsigned long n = 0;
    for (size_t i = 1; i < c.w.size(); ++i) {
        if (!toUnsigned(c.w[i], 255, &n))
            return error("statuses are 0..255");
        seq.push_back(static_cast<uint8_t>(n));
    }
    if (seq.empty())
        return error("usage: " + c.w[0] + " S [S...]");
    c.gateway.setStatusSequence(seq, c.w[0] == "status-each");
    return kOk;
}

std::string runRepeat(Call& c) {
    const auto& w = c.w;
    // gap starts with the current setting, so leaving out GAP_MS keeps it. Both times may be at
    // most one hour, and only the gap may be 0.
    unsigned long n = 0, gap = c.gateway.reportGapMs();
    if (w.size() < 2 || w.size() > 3 || !toUnsigned(w[1], 3600000, &n) || n == 0 ||
        (w.size() == 3 && !toUnsigned(w[2], 3600000, &gap)))
        return error("usage: repeat MS [GAP_MS] (MS at least 1)");
    c.gateway.setReportTiming(static_cast<uint32_t>(n), static_cast<uint32_t>(gap));
    return kOk;
}

std::string runDropReply(Call& c) {
    size_t used = 0;
    Trigger t;
    // The second test refuses leftover words: "drop-reply next 3" uses two words after the command
    // and must therefore be exactly three long.
    if (!parseTrigger(c.w, 1, &t, &used) || 1 + used != c.w.size())
        return error("usage: drop-reply P|next N|off");
    c.gateway.faults().settings().dropReply = t;
    return kOk;
}

std::string runGarble(Call& c) {
    const auto& w = c.w;
    FaultSettings& fs = c.gateway.faults().settings();
    // Plain "garble off" names no kind, so it is handled before the general form and leaves
    // garbleKind as it was.
    if (w.size() == 2 && w[1] == "off") {
        fs.garble = Trigger::off();
        return kOk;
    }
    size_t used = 0;
    Trigger t;
    if (w.size() < 3 || (w[1] != "sum" && w[1] != "end") || !parseTrigger(w, 2, &t, &used) ||
        2 + used != w.size())
        return error("usage: garble sum|end P|next N, or garble off");
    fs.garbleKind = w[1] == "sum" ? Garble::Sum : Garble::End;
    fs.garble = t;
    return kOk;
}

// noise and pause: a trigger and an optional size (bytes or milliseconds)
std::string runNoiseOrPause(Call& c) {
    const auto& w = c.w;
    const std::string& cmd = w[0];
    const bool noise = cmd == "noise";
    FaultSettings& fs = c.gateway.faults().settings();
    size_t used = 0;
    Trigger t;
    // The trigger fills words 1 to used, so the line has 1 + used words without a size and 2 +
    // used with one. In "noise next 2 8" used is 2 and the size is word 3.
    if (!parseTrigger(w, 1, &t, &used) || w.size() > 2 + used)
        return error("usage: " + cmd + (noise ? " P|next N [BYTES]" : " P|next N [MS]") + ", or " +
                     cmd + " off");
    unsigned long extra = 0;
    const bool hasExtra = w.size() == 2 + used;
    // The size is checked before the trigger is stored, so a bad size changes neither. Zero is
    // allowed for a pause but not for noise.
    if (hasExtra &&
        (!toUnsigned(w[1 + used], noise ? 255 : 600000, &extra) || (noise && extra == 0)))
        return error(noise ? "noise bytes are 1..255" : "pause is 0..600000 ms");
    (noise ? fs.noise : fs.pause) = t;
    // Without a size, the one set earlier stays in force.
    if (hasExtra)
        (noise ? fs.noiseBytes : fs.pauseMs) = static_cast<uint32_t>(extra);
    return kOk;
}

std::string runDelay(Call& c) {
    unsigned long n = 0;
    if (c.w.size() != 2 || !toUnsigned(c.w[1], 600000, &n))
        return error("usage: delay MS");
    c.gateway.faults().settings().replyDelayMs = static_cast<uint32_t>(n);
    return kOk;
}

std::string runPace(Call& c) {
    if (c.w.size() != 2 || (c.w[1] != "on" && c.w[1] != "off"))
        return error("usage: pace on|off");
    c.gateway.tx().setPacing(c.w[1] == "on");
    return kOk;
}

std::string runSeed(Call& c) {
    unsigned long n = 0;
    if (c.w.size() != 2 || !toUnsigned(c.w[1], 0xFFFFFFFFul, &n))
        return error("usage: seed S (0..4294967295)");
    c.gateway.faults().seed(static_cast<uint32_t>(n));
    return kOk;
}

std::string runFaults(Call& c) {
    if (c.w.size() == 2 && c.w[1] == "off") {
        c.gateway.faults().clear();
        return kOk;
    }
    if (c.w.size() != 1)
        return error("usage: faults [off]");
    return describeFaults(c.gateway) + kOk;
}

std::string runFrames(Call& c) {
    std::string out;
    size_t i = 0;
    for (const FrameRecord& r : c.gateway.framesReceived()) {
        const bool good = r.status == frame::FRAME_OK;
        // A good frame is shown as its decoded payload, a bad one as the raw bytes from the line,
        // since its content cannot be relied on.
        const auto& bytes = good ? r.payload : r.wire;
        // Appended piece by piece: GCC 12 at -O3 sees a false overlap
        // (-Wrestrict) in the chained operator+ of temporaries.
        out += "frame ";
        out += std::to_string(i++);
        out += ' ';
        out += std::to_string(r.atMs);
        out += good ? " ok" : r.status == frame::FRAME_BAD_END ? " bad-end" : " bad-sum";
        // A record without bytes has no hex field at all, so a reader of the listing should look
        // for " ; " to find the note.
        if (!bytes.empty()) {
            out += ' ';
            out += hex(bytes.data(), bytes.size());
        }
        out += " ; ";
        out += r.note;
        out += '\n';
    }
    return out + kOk;
}

std::string runTaken(Call& c) {
    std::string out;
    size_t i = 0;
    // The recipient is escaped to one word, while the text comes last and may therefore contain
    // spaces.
    for (const TakenSms& s : c.gateway.smsTaken())
        out += "taken " + std::to_string(i++) + " " + std::to_string(s.atMs) + " " +
               escapeWord(s.recipient) + " " + bytesToControlText(s.text) + "\n";
    return out + kOk;
}

std::string runOutbox(Call& c) {
    std::string out;
    size_t i = 0;
    for (const Report& r : c.gateway.outbox()) {
        // Byte 0 is the command, bytes 1 to 6 are the stamp, and the sender starts at 7. The text
        // follows the sender's zero: with the sender "123" it starts at 11. Both strings are read
        // up to their zero byte, so the payload must contain both terminators.
        const uint8_t* p = r.payload.data();
        const std::string sender(reinterpret_cast<const char*>(p + 7));
        const std::string text(reinterpret_cast<const char*>(p + 8 + sender.size()));
        out += "report " + std::to_string(i++) + " " + std::to_string(r.sends) + " " +
               formatStamp(p + 1) + " " + escapeWord(sender) + " " + bytesToControlText(text) +
               "\n";
    }
    return out + kOk;
}

std::string runClear(Call& c) {
    c.gateway.clearRecords();
    return kOk;
}

std::string runClearOutbox(Call& c) {
    c.gateway.clearOutbox();
    return kOk;
}

std::string runIdent(Call& c) {
    const auto& w = c.w;
    unsigned long code = 0, major = 0, minor = 0;
    if (w.size() < 4 || !toUnsigned(w[1], 255, &code) || !toUnsigned(w[2], 255, &major) ||
        !toUnsigned(w[3], 255, &minor))
        return error("usage: ident CODE MAJOR MINOR [TYPE]");
    std::string type;
    // TYPE runs to the end of the line and may contain blanks; when it is left out, the stored
    // type becomes empty.
    if (w.size() > 4 && !controlTextToBytes(c.line.substr(c.sw.starts[4]), &type))
        return error("bad escape in type");
    // Checked after decoding, because an escape such as \x00 can produce a zero byte and escapes
    // make the typed text longer than the result.
    if (type.size() > 128 || type.find('\0') != std::string::npos)
        return error("type is at most 128 bytes, no zero byte");
    c.gateway.identification() = {static_cast<uint8_t>(code), static_cast<uint8_t>(major),
                                  static_cast<uint8_t>(minor), type};
    return kOk;
}

// config and config-set
std::string runConfig(Call& c) {
    const auto& w = c.w;
    unsigned long offset = 0, n = 0;
    if (w.size() < 3 || !toUnsigned(w[1], kConfigSize, &offset))
        return error("usage: config OFFSET COUNT, or config-set OFFSET HEX");
    auto& rec = c.gateway.config();
    if (w[0] == "config") {
        // Both numbers are at most kConfigSize, so their sum cannot overflow. In the 1914-byte
        // record, offset 1910 with count 4 is accepted and count 5 is refused.
        if (w.size() != 3 || !toUnsigned(w[2], kConfigSize, &n) || offset + n > kConfigSize)
            return error("range beyond the 1914-byte record");
        return "config " + std::to_string(offset) + " " + hex(rec.data() + offset, n) + "\n" + kOk;
    }
    std::vector<uint8_t> bytes;
    // All words after the offset go to parseHex as one string taken from the line.
    if (!parseHex(c.line.substr(c.sw.starts[2]), &bytes))
        return error("bytes must be pairs of hex digits");
    // This must come before the copy, which writes straight into the gateway's record and has no
    // bound of its own.
    if (offset + bytes.size() > kConfigSize)
        return error("range beyond the 1914-byte record");
    std::copy(bytes.begin(), bytes.end(), rec.begin() + static_cast<std::ptrdiff_t>(offset));
    return kOk;
}

std::string runConfigReset(Call& c) {
    c.gateway.resetConfig();
    return kOk;
}

std::string runState(Call& c) {
    Gateway& g = c.gateway;
    std::ostringstream o;
    // The unsigned casts matter: a uint8_t would be streamed as a character. Three statuses set
    // with status-each appear as "status-each=1,1,3".
    o << "state signal=" << unsigned(g.signal()) << " status" << (g.statusPerSms() ? "-each" : "")
      << "=";
    for (size_t i = 0; i < g.statusSequence().size(); ++i)
        o << (i ? "," : "") << unsigned(g.statusSequence()[i]);
    o << " repeat=" << g.reportRepeatMs() << "/" << g.reportGapMs()
      << " frames=" << g.framesReceived().size() << " taken=" << g.smsTaken().size()
      << " outbox=" << g.outbox().size() << " acknowledged=" << g.acknowledged() << "\n";
    return o.str() + describeFaults(g) + kOk;
}

// Two names may share a handler, which then tells them apart by w[0], as config and config-set do.
struct Command {
    const char* name;
    std::string (*run)(Call&);
};

// Every command; the help text lists the same names.
constexpr Command kCommands[] = {
    {"help", runHelp},
    {"quit", runQuit},
    {"sms", runSms},
    {"signal", runSignal},
    {"status", runStatus},
    {"status-each", runStatus},
    {"repeat", runRepeat},
    {"drop-reply", runDropReply},
    {"garble", runGarble},
    {"noise", runNoiseOrPause},
    {"pause", runNoiseOrPause},
    {"delay", runDelay},
    {"pace", runPace},
    {"seed", runSeed},
    {"faults", runFaults},
    {"frames", runFrames},
    {"taken", runTaken},
    {"outbox", runOutbox},
    {"clear", runClear},
    {"clear-outbox", runClearOutbox},
    {"ident", runIdent},
    {"config", runConfig},
    {"config-set", runConfig},
    {"config-reset", runConfigReset},
    {"state", runState},
};

} // namespace

// Built from the table that execute searches, so the names cannot differ from what is accepted.
std::vector<std::string> Control::commandNames() {
    std::vector<std::string> names;
    for (const Command& c : kCommands)
        names.push_back(c.name);
    return names;
}

std::string Control::execute(const std::string& rawLine, uint64_t nowMs, bool* quit) {
    std::string line = rawLine;
    // Removes all trailing CR and LF characters, so lines ending in either or both work. Other
    // trailing blanks stay, as they may belong to a text argument.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    const Words sw = split(line);
    // Also reached for a line of nothing but blanks, and it guards the words[0] below.
    if (sw.words.empty())
        return error("empty command");
    for (const Command& command : kCommands) {
        // The match is exact and case-sensitive, with no abbreviations.
        if (sw.words[0] == command.name) {
            Call call{gateway_, line, sw, sw.words, nowMs, quit};
            return command.run(call);
        }
    }
    return error("unknown command '" + bytesToControlText(sw.words[0]) + "' (try help)");
}

} // namespace sim
