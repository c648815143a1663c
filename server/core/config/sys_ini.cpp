/*
 * Turns sys.ini text into a typed SysIni and back through one static table, kRows, in which each
 * row pairs a section and key with a setter that parses and checks a value into a field and a
 * getter that renders that field as file text. Load feeds file values through the setters. Save
 * renders the writtenBack rows through the getters. Help, the Markdown table and the speech-engine
 * check all walk the same array, so a row's position fixes the order in which keys are saved and
 * listed. The local setters return false without touching the field when a value does not parse,
 * and load turns that result into a report line.
 */
#include "server/core/config/sys_ini.h"
#include "common/service_settings.h"

#include <QDir>
#include <charconv>
#include <optional>
#include <cstdio>

#include "common/ini_file.h"
#include "common/string_util.h"
#include "server/core/config/channel_limits.h"

namespace lirune::server {

namespace {

using Row = SysIniKey;
// Megabyte unit for the MB limits: a row value of 64 is stored as 64 * 1048576 = 67108864 bytes,
// and the getters divide by it again.
constexpr std::size_t kMiB = 1024 * 1024;

bool isWebAddress(std::string_view value)
{
    const std::string lower = asciiLower(value);
    return lower.starts_with("http://") || lower.starts_with("https://");
}

bool hasLineBreak(std::string_view value)
{
    // True when a carriage return or a line feed appears anywhere in the value.
    return value.find_first_of("\r\n") != std::string_view::npos;
}

// A host with an optional port, or a web address: no spaces, and no path.
bool isHostValue(std::string_view value)
{
    std::string_view rest = value;
    if (isWebAddress(value))
        rest = value.substr(value.find("://") + 3);
    rest = trimmed(rest, "/");
    return !rest.empty() && rest.find_first_of(" \t/?#") == std::string_view::npos;
}

std::optional<bool> parseSwitch(std::string_view value)
{
    // Only an exact, case-sensitive match counts, so "True" or "On" yields no value and the caller
    // refuses it.
    for (const char* yes : {"真", "true", "1", "on", "yes"})
        if (value == yes)
            return true;
    for (const char* no : {"假", "false", "0", "off", "no"})
        if (value == no)
            return false;
    return std::nullopt;
}

std::string switchText(bool on)
{
    // Written-back switches are always saved as 真 or 假 whatever word was read, so a file holding
    // "yes" shows 真 after the next save.
    return on ? "真" : "假";
}

// [Wind]: the window's boxes take any text.
template <QString SysIniValues::*Field> bool setWindText(SysIni& s, const Row&, std::string_view v)
{
    // Accepts any text, including the empty text that a missing [Wind] key reads as, so this
    // setter never fails.
    s.*Field = QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
    return true;
}
template <QString SysIniValues::*Field> std::string getWindText(const SysIni& s, const Row&)
{
    return (s.*Field).toStdString();
}

// The voice switch reads only "真" and "假"; anything else keeps the form's default.
bool setWindVoice(SysIni& s, const Row&, std::string_view v)
{
    // Unlike the [Lirune] switches, "true" or "1" is refused here. Load ignores the [Wind]
    // setters' results, so a refused value leaves voiceOn at its default of true without any
    // report.
    if (v != "真" && v != "假")
        return false;
    s.voiceOn = v == "真";
    return true;
}
std::string getWindVoice(const SysIni& s, const Row&)
{
    return switchText(s.voiceOn);
}

template <bool SysIniValues::*Field> bool setSwitch(SysIni& s, const Row&, std::string_view v)
{
    // Shared by the room switches and Loudness; a value that does not parse returns false before
    // the field is touched.
    const std::optional<bool> on = parseSwitch(v);
    if (on)
        s.*Field = *on;
    return on.has_value();
}
template <bool SysIniValues::*Field> std::string getSwitch(const SysIni& s, const Row&)
{
    return switchText(s.*Field);
}

template <bool QueueRuleSettings::*Field> bool setRuleSwitch(SysIni& s, const Row&, std::string_view v)
{
    // Same as setSwitch, but the member pointer is relative to the nested queueRules block.
    const std::optional<bool> on = parseSwitch(v);
    if (on)
        s.queueRules.*Field = *on;
    return on.has_value();
}
template <bool QueueRuleSettings::*Field> std::string getRuleSwitch(const SysIni& s, const Row&)
{
    return switchText(s.queueRules.*Field);
}

// The service addresses are ServiceSettings' own, shared with the other programs.
bool setService(SysIni& s, const Row& row, std::string_view v)
{
    // ServiceSettings checks and stores the value, keyed by row.key. When the file uses the old
    // name, the row found is still the new key's row, so both spellings land in the same setting.
    return s.services.set(row.key, v);
}
std::string getService(const SysIni& s, const Row& row)
{
    return s.services.get(row.key);
}

bool setMusicDir(SysIni& s, const Row&, std::string_view v)
{
    // Any text is kept, empty included; the field's comment reads empty as no built-in catalogue.
    s.musicDir = std::string(v);
    return true;
}
std::string getMusicDir(const SysIni& s, const Row&)
{
    return s.musicDir;
}

bool setAudioOutput(SysIni& s, const Row&, std::string_view v)
{
    // Stored without checks; empty and "null" carry the two meanings given in the field's comment.
    s.audioOutput = std::string(v);
    return true;
}
std::string getAudioOutput(const SysIni& s, const Row&)
{
    return s.audioOutput;
}

bool setWebPort(SysIni& s, const Row&, std::string_view v)
{
    bool ok = false;
    // Parses an unsigned decimal through QString. "-1" or "80a" fails to parse and "70000" fails
    // the range, and each leaves webPort unchanged; "0" is accepted and turns the web page off.
    const uint port = QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())).toUInt(&ok);
    if (!ok || port > 65535)
        return false;
    s.webPort = static_cast<int>(port);
    return true;
}
std::string getWebPort(const SysIni& s, const Row&)
{
    return std::to_string(s.webPort);
}

// A whole number in the row's range, or none.
std::optional<long> wholeIn(const Row& row, std::string_view v)
{
    long n = 0;
    // from_chars takes only an optional minus sign and decimal digits, so "+5" fails, and "5s"
    // fails because end stops before the s. With minValue 1 and maxValue 3600, "0" and "3601" also
    // yield nothing.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < row.minValue || n > row.maxValue)
        return std::nullopt;
    return n;
}

template <int SysIni::*Field> bool setWhole(SysIni& s, const Row& row, std::string_view v)
{
    // Only kickCooldownSeconds uses this; 90000 is outside its 0 to 86400 row and leaves the
    // current value.
    const std::optional<long> n = wholeIn(row, v);
    if (!n)
        return false;
    s.*Field = static_cast<int>(*n);
    return true;
}
template <int SysIni::*Field> std::string getWhole(const SysIni& s, const Row&)
{
    return std::to_string(s.*Field);
}
template <int QueueRuleSettings::*Field> bool setRuleNumber(SysIni& s, const Row& row, std::string_view v)
{
    // The bound comes from the row, so MaxWaitingPerUser is capped by
    // QueueRuleSettings::kMaxWaitingPerUser.
    const std::optional<long> n = wholeIn(row, v);
    if (n)
        s.queueRules.*Field = static_cast<int>(*n);
    return n.has_value();
}
template <int QueueRuleSettings::*Field> std::string getRuleNumber(const SysIni& s, const Row&)
{
    return std::to_string(s.queueRules.*Field);
}

bool setLoudness(SysIni& s, const Row& row, std::string_view v)
{
    // Both loudness rows hand their key to LoudnessSettings::set, which chooses the field and
    // decides whether the value is valid.
    return s.loudness.set(row.key, v);
}
std::string getLoudness(const SysIni& s, const Row& row)
{
    // One getter serves two rows and picks by key: LoudnessTarget prints the number, and any other
    // key prints the mode for unmeasured songs.
    if (row.key == "LoudnessTarget") {
        char text[16];
        // %g drops a trailing .0, so a target of -14 is written as "-14" and -23.5 as "-23.5";
        // anything %g prints at its default precision fits in 16 bytes.
        std::snprintf(text, sizeof text, "%g", s.loudness.target);
        return text;
    }
    return s.loudness.dynamicForUnmeasured ? "dynamic" : "off";
}

bool setEngine(SysIni& s, const Row&, std::string_view v)
{
    // The name is lowercased before it is checked and stored, so "Offline" is kept as "offline";
    // any other name is refused and the engine keeps its previous value.
    const std::string name = asciiLower(v);
    if (name != "offline" && name != "baidu" && name != "second")
        return false;
    s.speech.engine = name;
    return true;
}
std::string getEngine(const SysIni& s, const Row&)
{
    return s.speech.engine;
}

// Speech values: any text without a line break; `Valid` checks a non-empty
// one further (empty means "not configured").
template <std::string SpeechSettings::*Field, bool (*Valid)(std::string_view) = nullptr>
bool setSpeech(SysIni& s, const Row&, std::string_view v)
{
    // A CR or LF refuses the value outright, whether or not a Valid check is given.
    if (hasLineBreak(v))
        return false;
    // Valid runs only on non-empty text, so an empty value always clears the field; with Valid
    // null this branch is discarded at compile time.
    if constexpr (Valid != nullptr)
        if (!v.empty() && !Valid(v))
            return false;
    s.speech.*Field = std::string(v);
    return true;
}
template <std::string SpeechSettings::*Field> std::string getSpeech(const SysIni& s, const Row&)
{
    return s.speech.*Field;
}
bool isSpeechAddress(std::string_view v)
{
    return isWebAddress(v) && v.find_first_of(" \t") == std::string_view::npos;
}

// The channel's limits: whole numbers in the row's range and unit.
enum class Limit {
    // Each enumerator instantiates its own setLimit/getLimit pair. The first four need a unit
    // conversion; the last four are plain int counts reached through countOf.
    QueueMB,
    WriteStallSeconds,
    ReadStallSeconds,
    MaxMessageMB,
    PerAddress,
    Burst,
    PerSecond,
    Unhandled,
};

// The limits that are plain counts.
template <Limit L> constexpr int ChannelOptions::*countOf()
{
    // Resolved at compile time, and any L not named falls through to maxUnhandledMessages.
    // setLimit and getLimit reach it only after the four unit cases are taken, so the fallback
    // serves Unhandled alone.
    if constexpr (L == Limit::PerAddress)
        return &ChannelOptions::maxConnectionsPerAddress;
    else if constexpr (L == Limit::Burst)
        return &ChannelOptions::messageBurst;
    else if constexpr (L == Limit::PerSecond)
        return &ChannelOptions::messagesPerSecond;
    else
        return &ChannelOptions::maxUnhandledMessages;
}

template <Limit L> bool setLimit(SysIni& s, const Row& row, std::string_view v)
{
    // The range check runs before any conversion, so the products below see at most 4096 or 1024
    // MB, and the int casts see at most 100000.
    const std::optional<long> whole = wholeIn(row, v);
    if (!whole)
        return false;
    const long n = *whole;
    ChannelOptions& c = s.channel;
    // Converts by unit: "8" for QueueMB stores 8388608 bytes, and the stall rows store seconds.
    // MaxMessageMB passes its byte count through channelMessageSize before storing, and its getter
    // reads it back through maxMessageBytes.
    if constexpr (L == Limit::QueueMB)
        c.maxQueuedBytes = static_cast<std::size_t>(n) * kMiB;
    else if constexpr (L == Limit::WriteStallSeconds)
        c.writeStallTimeout = std::chrono::seconds(n);
    else if constexpr (L == Limit::ReadStallSeconds)
        c.stallTimeout = std::chrono::seconds(n);
    else if constexpr (L == Limit::MaxMessageMB)
        c.maxMessageSize = channelMessageSize(static_cast<std::size_t>(n) * kMiB);
    else
        c.*countOf<L>() = static_cast<int>(n);
    return true;
}
template <Limit L> std::string getLimit(const SysIni& s, const Row&)
{
    const ChannelOptions& c = s.channel;
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // Integer division back to the row's unit, so a byte count that is not a whole number of MiB,
    // such as 1.5 MiB, reads as 1.
    if constexpr (L == Limit::QueueMB)
        return std::to_string(c.maxQueuedBytes / kMiB);
    else if constexpr (L == Limit::WriteStallSeconds)
        return std::to_string(duration_cast<seconds>(c.writeStallTimeout).count());
    else if constexpr (L == Limit::ReadStallSeconds)
        return std::to_string(duration_cast<seconds>(c.stallTimeout).count());
    else if constexpr (L == Limit::MaxMessageMB)
        return std::to_string(maxMessageBytes(c) / kMiB);
    else
        return std::to_string(c.*countOf<L>());
}

// Section [Wind] as the window writes it, then [Lirune] by topic.
const Row kRows[] = {
    {.section = kWindSection,
     .key = "时间间隔",
     .form = "文本",
     .help = "用户点歌时间限制(秒)，发给客户端",
     .set = setWindText<&SysIniValues::interval>,
     .get = getWindText<&SysIniValues::interval>,
     .writtenBack = true},
    {.section = kWindSection,
     .key = "群名称",
     .form = "文本",
     .help = "群名称，显示在每个客户端的标题中",
     .set = setWindText<&SysIniValues::groupName>,
     .get = getWindText<&SysIniValues::groupName>,
     .writtenBack = true},
    {.section = kWindSection,
     .key = "是否选中",
     .form = "真 或 假",
     .help = "开启语音（其他值保持默认）",
     .set = setWindVoice,
     .get = getWindVoice,
     .writtenBack = true},

    {.section = kLiruneSection,
     .key = "AllowSkip",
     .form = "真 或 假",
     .help = "允许切歌",
     .set = setSwitch<&SysIniValues::allowSkip>,
     .get = getSwitch<&SysIniValues::allowSkip>,
     .writtenBack = true},
    {.section = kLiruneSection,
     .key = "FairQueue",
     .form = "真 或 假",
     .help = "公平排队：点歌的人轮流排队",
     .set = setSwitch<&SysIniValues::fairQueue>,
     .get = getSwitch<&SysIniValues::fairQueue>,
     .writtenBack = true},
    {.section = kLiruneSection,
     .key = "VoteSkip",
     .form = "真 或 假",
     .help = "投票切歌：客户端的切歌算一票，半数（向上取整）即切",
     .set = setSwitch<&SysIniValues::voteSkip>,
     .get = getSwitch<&SysIniValues::voteSkip>,
     .writtenBack = true},
    {.section = kLiruneSection,
     .key = "NoDuplicates",
     .form = "真 或 假",
     .help = "不重复点歌：已在等待或正在播放的歌曲不能再点",
     .set = setRuleSwitch<&QueueRuleSettings::noDuplicates>,
     .get = getRuleSwitch<&QueueRuleSettings::noDuplicates>,
     .writtenBack = true},
    {.section = kLiruneSection,
     .key = "MaxWaitingPerUser",
     .form = "首，0 为不限",
     .help = "每人等待上限：一个人最多有几首歌在等待",
     .set = setRuleNumber<&QueueRuleSettings::maxWaitingPerUser>,
     .get = getRuleNumber<&QueueRuleSettings::maxWaitingPerUser>,
     .minValue = 0,
     .maxValue = QueueRuleSettings::kMaxWaitingPerUser,
     .writtenBack = true},
    {.section = kLiruneSection,
     .key = "ReplayCooldownMinutes",
     .form = "分钟，0 为关闭",
     .help = "重播冷却：播完不到这么久的歌曲不能再点",
     .set = setRuleNumber<&QueueRuleSettings::replayCooldownMinutes>,
     .get = getRuleNumber<&QueueRuleSettings::replayCooldownMinutes>,
     .minValue = 0,
     .maxValue = QueueRuleSettings::kMaxReplayCooldownMinutes,
     .writtenBack = true},
    {.section = kLiruneSection,
     .key = "MaxSongMinutes",
     .form = "分钟，0 为关闭",
     .help = "时长限制：曲库所知时长更长的歌曲不能点",
     .set = setRuleNumber<&QueueRuleSettings::maxSongMinutes>,
     .get = getRuleNumber<&QueueRuleSettings::maxSongMinutes>,
     .minValue = 0,
     .maxValue = QueueRuleSettings::kMaxSongMinutes,
     .writtenBack = true},

    {.section = kLiruneSection,
     .key = "MusicDir",
     .form = "目录",
     .help = "内置曲库服务的音乐目录（--music-dir 优先；空为不启用）",
     .set = setMusicDir,
     .get = getMusicDir},
    {.section = kLiruneSection,
     .key = service_keys::kMusicApiBase,
     .form = "http(s) 地址",
     .help = "曲库接口地址（--music-api 与内置曲库优先）",
     .set = setService,
     .get = getService},
    {.section = kLiruneSection,
     .key = service_keys::kMusicPageBase,
     .form = "http(s) 地址或空",
     .help = "曲库网页地址，空为曲库接口地址（服务端不使用）",
     .set = setService,
     .get = getService},
    {.section = kLiruneSection,
     .key = service_keys::kRadioApiBase,
     .form = "http(s) 地址",
     .help = "电台接口地址（--radio-api 与内置曲库优先）",
     .set = setService,
     .get = getService},
    {.section = kLiruneSection,
     .key = service_keys::kEmoticonSearchBase,
     .form = "http(s) 地址",
     .help = "表情搜索地址（服务端不使用）",
     .set = setService,
     .get = getService},
    {.section = kLiruneSection,
     .key = service_keys::kUpdateBase,
     .form = "http(s) 地址",
     .help = "更新检查地址（--update-base 与内置曲库优先）",
     .set = setService,
     .get = getService,
     .oldName = service_keys::kUpdateHost},
    {.section = kLiruneSection,
     .key = service_keys::kTlsRelaxedHosts,
     .form = "以逗号分隔的主机名",
     .help = "容许证书问题的主机（如局域网内自签名的服务）",
     .set = setService,
     .get = getService},
    {.section = kLiruneSection,
     .key = "AudioOutput",
     .form = "文本",
     .help = "音频输出（--audio-output 优先；空为系统默认，null 为静音）",
     .set = setAudioOutput,
     .get = getAudioOutput},
    {.section = kLiruneSection,
     .key = "WebPort",
     .form = "0 到 65535",
     .help = "手机网页（访客页与大屏）的端口（--web-port 优先；0 为关闭）",
     .set = setWebPort,
     .get = getWebPort},

    {.section = kLiruneSection,
     .key = "SpeechEngine",
     .form = "offline、baidu 或 second",
     .help = "语音合成（--speech-engine 优先）：offline 为本机合成；云端引擎缺少必需的设置时改用离线语音",
     .set = setEngine,
     .get = getEngine},
    {.section = kLiruneSection,
     .key = "BaiduClientId",
     .form = "文本",
     .help = "百度语音的 API Key",
     .set = setSpeech<&SpeechSettings::baiduClientId>,
     .get = getSpeech<&SpeechSettings::baiduClientId>,
     .neededBy = "baidu",
     .secret = true},
    {.section = kLiruneSection,
     .key = "BaiduClientSecret",
     .form = "文本",
     .help = "百度语音的 Secret Key",
     .set = setSpeech<&SpeechSettings::baiduClientSecret>,
     .get = getSpeech<&SpeechSettings::baiduClientSecret>,
     .neededBy = "baidu",
     .secret = true},
    {.section = kLiruneSection,
     .key = "BaiduOAuthBase",
     .form = "http(s) 地址或空",
     .help = "百度语音的令牌服务（地址/oauth/2.0/token）",
     .set = setSpeech<&SpeechSettings::baiduOAuthBase, isSpeechAddress>,
     .get = getSpeech<&SpeechSettings::baiduOAuthBase>,
     .neededBy = "baidu"},
    {.section = kLiruneSection,
     .key = "BaiduSynthesisBase",
     .form = "http(s) 地址或空",
     .help = "百度语音的合成服务（地址/text2audio）",
     .set = setSpeech<&SpeechSettings::baiduSynthesisBase, isSpeechAddress>,
     .get = getSpeech<&SpeechSettings::baiduSynthesisBase>,
     .neededBy = "baidu"},
    {.section = kLiruneSection,
     .key = "SecondServiceBase",
     .form = "http(s) 地址或空",
     .help = "第二语音服务的交换与签名服务",
     .set = setSpeech<&SpeechSettings::secondServiceBase, isSpeechAddress>,
     .get = getSpeech<&SpeechSettings::secondServiceBase>,
     .neededBy = "second"},
    {.section = kLiruneSection,
     .key = "SecondOrigin",
     .form = "http(s) 地址或空",
     .help = "第二语音服务的网页前端，作为 Origin 发送；空为交换与签名服务的地址",
     .set = setSpeech<&SpeechSettings::secondOrigin, isSpeechAddress>,
     .get = getSpeech<&SpeechSettings::secondOrigin>},
    {.section = kLiruneSection,
     .key = "SecondSynthesisHost",
     .form = "主机[:端口]、http(s) 地址或空",
     .help = "第二语音服务的合成主机（未写端口时用它的默认端口）",
     .set = setSpeech<&SpeechSettings::secondSynthesisHost, isHostValue>,
     .get = getSpeech<&SpeechSettings::secondSynthesisHost>,
     .neededBy = "second"},

    {.section = kLiruneSection,
     .key = "ConnectionQueueMB",
     .form = "MB",
     .help = "为一个客户端排队的消息超过此值时丢弃新消息：不读消息的客户端最多占用这么多内存",
     .set = setLimit<Limit::QueueMB>,
     .get = getLimit<Limit::QueueMB>,
     .minValue = 1,
     .maxValue = 4096},
    {.section = kLiruneSection,
     .key = "WriteStallSeconds",
     .form = "秒",
     .help = "写给客户端的消息这么久毫无进展时关闭该连接",
     .set = setLimit<Limit::WriteStallSeconds>,
     .get = getLimit<Limit::WriteStallSeconds>,
     .minValue = 1,
     .maxValue = 3600},
    {.section = kLiruneSection,
     .key = "ReadStallSeconds",
     .form = "秒",
     .help = "收到一半的消息停顿这么久后丢弃（连接保留；停在一帧中间时关闭连接）",
     .set = setLimit<Limit::ReadStallSeconds>,
     .get = getLimit<Limit::ReadStallSeconds>,
     .minValue = 1,
     .maxValue = 3600},
    {.section = kLiruneSection,
     .key = "MaxMessageMB",
     .form = "MB",
     .help = "客户端可发送的最大消息；更大的消息关闭其连接",
     .set = setLimit<Limit::MaxMessageMB>,
     .get = getLimit<Limit::MaxMessageMB>,
     .minValue = 1,
     .maxValue = 1024},
    {.section = kLiruneSection,
     .key = "ConnectionsPerAddress",
     .form = "个，0 为不限",
     .help = "一个地址最多同时连接的客户端数，多出的连接立即关闭（本机 127.0.0.1 不限）",
     .set = setLimit<Limit::PerAddress>,
     .get = getLimit<Limit::PerAddress>,
     .minValue = 0,
     .maxValue = 100000},
    {.section = kLiruneSection,
     .key = "MessageBurst",
     .form = "条，0 为不限",
     .help = "一个连接可一次连发的消息数，之后按 MessagesPerSecond 限速；每满 32 KB 多算一条（本机 127.0.0.1 不限）",
     .set = setLimit<Limit::Burst>,
     .get = getLimit<Limit::Burst>,
     .minValue = 0,
     .maxValue = 100000},
    {.section = kLiruneSection,
     .key = "MessagesPerSecond",
     .form = "条，0 为不限",
     .help = "超过 MessageBurst 后一个连接每秒可发的消息数；超出时暂停读取该连接，不丢消息",
     .set = setLimit<Limit::PerSecond>,
     .get = getLimit<Limit::PerSecond>,
     .minValue = 0,
     .maxValue = 100000},
    {.section = kLiruneSection,
     .key = "UnhandledMessages",
     .form = "条，0 为不限",
     .help = "一个连接尚未处理的消息达到此数时暂停读取它，直到服务端跟上",
     .set = setLimit<Limit::Unhandled>,
     .get = getLimit<Limit::Unhandled>,
     .minValue = 0,
     .maxValue = 100000},
    {.section = kLiruneSection,
     .key = "KickCooldownSeconds",
     .form = "秒，0 为不限",
     .help = "被请出的用户（同一地址、同一昵称）这么久之内不能再加入，桌面与网页访客相同",
     .set = setWhole<&SysIni::kickCooldownSeconds>,
     .get = getWhole<&SysIni::kickCooldownSeconds>,
     .minValue = 0,
     .maxValue = 86400},
    {.section = kLiruneSection,
     .key = "Loudness",
     .form = "真 或 假",
     .help = "响度均衡：每首歌调到同一响度",
     .set = setSwitch<&SysIniValues::loudnessOn>,
     .get = getSwitch<&SysIniValues::loudnessOn>,
     .writtenBack = true},
    {.section = kLiruneSection,
     .key = "LoudnessTarget",
     .form = "-40 到 -5（LUFS）",
     .help = "响度均衡的目标响度",
     .set = setLoudness,
     .get = getLoudness},
    {.section = kLiruneSection,
     .key = "LoudnessUnmeasured",
     .form = "dynamic 或 off",
     .help = "没有测量值的歌曲：dynamic 为动态均衡，off 为原样播放",
     .set = setLoudness,
     .get = getLoudness},
};

// What help shows as a row's value form and its default.
std::string formText(const Row& row)
{
    // A positive maxValue marks a whole-number row, so WriteStallSeconds shows as "1 到 3600
    // 的整数（秒）"; rows left at maxValue 0, such as every switch and text row, show their form alone.
    if (row.maxValue > 0)
        return std::to_string(row.minValue) + " 到 " + std::to_string(row.maxValue) + " 的整数（" +
               std::string(row.form) + "）";
    return std::string(row.form);
}

std::string defaultText(const Row& row)
{
    // Secret rows print a fixed phrase and never call get, so their built-in values reach neither
    // help nor the README.
    if (row.secret)
        return "内置值";
    // The getter reads a default-constructed SysIni, so the shown default is the field's initial
    // value; an empty result prints 空.
    const std::string value = row.get(SysIni{}, row);
    return value.empty() ? "空" : value;
}

std::string meaningText(const Row& row)
{
    // Adds the old-name note and the engine requirement to the row's help, so UpdateBase's line
    // also names its older key.
    std::string text(row.help);
    if (!row.oldName.empty())
        text += "；旧名 " + std::string(row.oldName) + " 亦可";
    if (!row.neededBy.empty())
        text += "；" + std::string(row.neededBy) + " 引擎必需";
    return text;
}

// Columns as a terminal shows them: Han characters take two.
int displayWidth(const QString& text)
{
    // Counts UTF-16 units: one column below 0x80, two for any other. "时间间隔" therefore takes 8
    // columns and gets 14 padding spaces in sysIniHelp's 22-column key field.
    int width = 0;
    for (const QChar c : text)
        width += c.unicode() < 0x80 ? 1 : 2;
    return width;
}

} // namespace

std::span<const SysIniKey> sysIniKeys()
{
    // A span over the static table, so it stays valid for the whole run.
    return kRows;
}

const SysIniKey* findSysIniKey(std::string_view section, std::string_view key)
{
    // Linear scan in table order. The section must match exactly, so a [Wind] key found under
    // [Lirune] is unknown, and the emptiness test keeps a row without an old name from matching an
    // empty key.
    for (const Row& row : kRows)
        if (row.section == section && (row.key == key || (!row.oldName.empty() && row.oldName == key)))
            return &row;
    return nullptr;
}

bool setSysIniValue(SysIni& settings, std::string_view section, std::string_view key, std::string_view value)
{
    const Row* row = findSysIniKey(section, key);
    // Spaces and tabs are trimmed once here, so every setter sees trimmed text. An unknown key and
    // a refused value both return false, and the caller cannot tell them apart.
    return row && row->set(settings, *row, trimmed(value, " \t"));
}

QString sysIniPath(const QString& configDir)
{
    // The file sits directly in configDir under the fixed name sys.ini.
    return QDir(configDir).filePath(QStringLiteral("sys.ini"));
}

SysIni SysIni::load(const QString& path, const std::function<void(const std::string& line)>& report)
{
    // A fresh SysIni carries every default, and a missing file returns it unchanged with exists
    // false.
    const IniFile ini = IniFile::load(path.toStdString());
    SysIni s;
    s.exists = ini.exists();
    if (!s.exists)
        return s;
    // [Wind] is read row by row, asking the file for each known key, and the set results are
    // dropped. Only [Lirune] is read entry by entry, which is what lets unknown keys there be
    // reported.
    for (const Row& row : kRows)
        if (row.section == kWindSection)
            row.set(s, row, ini.text(std::string(kWindSection), std::string(row.key)));
    // Entries come in file order, so report lines follow the file. An entry with no row or a
    // refused value gives one line, naming the key as the file spells it.
    for (const auto& [key, value] : ini.entries(std::string(kLiruneSection)))
        if (!setSysIniValue(s, kLiruneSection, key, value) && report)
            report("sys.ini [" + std::string(kLiruneSection) + "] " + key + " 的值无效，已忽略");
    return s;
}

bool SysIni::save(const QString& path, const Values& values)
{
    // Loads the existing file first, so keys this function does not write, and other sections,
    // survive the rewrite.
    IniFile ini = IniFile::load(path.toStdString());
    // Only the Values base is replaced and the other fields keep their defaults. This is enough
    // because every writtenBack row's getter reads Values fields.
    SysIni now;
    static_cast<Values&>(now) = values;
    const SysIni defaults;
    for (const Row& row : kRows) {
        if (!row.writtenBack)
            continue;
        const std::string section(row.section);
        const std::string key(row.key);
        const std::string value = row.get(now, row);
        // [Wind] keys are always written. A [Lirune] key is written when it differs from its
        // default or already exists in the file: FairQueue left false and absent stays out, set to
        // true it is written as 真, and set back to false it is written as 假 because the key is now
        // present.
        if (row.section == kWindSection || value != row.get(defaults, row) || ini.value(section, key))
            ini.setValue(section, key, value);
    }
    return ini.save(path.toStdString());
}

QString sysIniHelp()
{
    QString text = QStringLiteral("\nsys.ini 设置（位于 --config-dir 所指的目录；命令行选项优先于文件）：\n");
    std::string_view section;
    for (const Row& row : kRows) {
        // Rows are grouped by section in kRows, so each heading prints once, where the section
        // first changes.
        if (row.section != section) {
            section = row.section;
            text += section == kWindSection
                        ? QStringLiteral("  [Wind]（由服务端写入；文件存在而缺少某键时，该键为空）\n")
                        : QStringLiteral("  [Lirune]（未知的键与无效的值会被报告并忽略）\n");
        }
        const QString key = QString::fromUtf8(row.key.data(), static_cast<qsizetype>(row.key.size()));
        // Pads each key to 22 display columns with at least one space, so a key of 21 columns or
        // more still stays apart from its meaning.
        text += QStringLiteral("    ") + key + QString(std::max(1, 22 - displayWidth(key)), QLatin1Char(' ')) +
                QString::fromStdString(meaningText(row) + "。" + formText(row) + "，默认：" + defaultText(row)) +
                QLatin1Char('\n');
    }
    return text;
}

QString sysIniMarkdown()
{
    std::string text = "| section | key | value | default | meaning |\n|---|---|---|---|---|\n";
    for (const Row& row : kRows) {
        const std::string value = defaultText(row);
        // The default is shown in backticks only when it is a real value; secret rows and empty
        // defaults show their plain phrase.
        const std::string shownDefault = row.secret || row.get(SysIni{}, row).empty() ? value : "`" + value + "`";
        text += "| `" + std::string(row.section) + "` | `" + std::string(row.key) + "` | " + formText(row) + " | " +
                shownDefault + " | " + meaningText(row) + " |\n";
    }
    return QString::fromStdString(text);
}

std::string speechEngineProblem(const SpeechSettings& speech)
{
    const std::string& engine = speech.engine;
    // offline needs no settings and never yields a problem.
    if (engine == "offline")
        return {};
    // Any name other than the three gets its own message, naming the engine.
    if (engine != "baidu" && engine != "second")
        return "未知的语音引擎“" + engine + "”，改用离线语音";
    // Wraps the speech settings in a default SysIni so the table's getters can read them. Only
    // rows whose neededBy equals the engine are checked, so SecondOrigin, which has no neededBy,
    // never counts as missing.
    SysIni s;
    s.speech = speech;
    std::string missing;
    // Missing keys are joined with 、 in table order: with SecondServiceBase and
    // SecondSynthesisHost both empty the list is "SecondServiceBase、SecondSynthesisHost". Only key
    // names enter the text, never values.
    for (const Row& row : kRows)
        if (row.neededBy == engine && row.get(s, row).empty())
            missing += (missing.empty() ? "" : "、") + std::string(row.key);
    if (missing.empty())
        return {};
    return engine == "baidu" ? "百度语音的凭据或地址未设置（" + missing + "），改用离线语音"
                             : "第二语音服务的地址未设置（" + missing + "），改用离线语音";
}

} // namespace lirune::server
