/*
 * Builds the description file's address from the update base, fetches it with short timeouts, and
 * turns the answer into an UpdateCheckResult whose outcome and log line say what was found. Each
 * failing stage returns early with its own outcome, so Unreachable remains only for an empty base
 * or no HTTP answer.
 */
#include "update_check.h"

#include "http_transport.h"
#include "string_util.h"

namespace lirune::update {

namespace {

// The check runs once at start-up on a worker; a host that does not answer
// soon is as good as absent.
constexpr HttpTimeouts kCheckTimeouts{5'000, 10'000};

} // namespace

UpdateCheckResult CheckForUpdate(std::string_view updateBase, Program program, std::string_view ownVersion)
{
    UpdateCheckResult r;
    std::string base(trimmed(updateBase, " \t"));
    if (base.empty()) {
        r.logLine = "更新检查：未配置更新地址";
        return r;
    }
    while (base.ends_with('/'))
        base.pop_back();
    const std::string url = base + std::string(DescriptionPath(program));

    TransportRequest request;
    request.url = url;
    request.timeouts = kCheckTimeouts;
    const TransportResult answer = performHttp(request);
    // A status of 0 counts as no answer, so the outcome keeps its Unreachable default.
    if (!answer.completed || answer.status == 0) {
        r.logLine = "更新检查：无法连接 " + url;
        return r;
    }
    if (answer.status < 200 || answer.status > 299) {
        r.outcome = UpdateCheckResult::Outcome::NoFile;
        r.logLine = "更新检查：" + url + " 没有更新说明（" + std::to_string(answer.status) + "）";
        return r;
    }

    r.description = ParseUpdateDescription(DescriptionText(answer.body));
    const std::string& newest = r.description.newestVersion;
    if (newest.empty()) {
        r.outcome = UpdateCheckResult::Outcome::NoVersion;
        r.logLine = "更新检查：" + url + " 中没有最新版本";
        return r;
    }
    // Newer means the published version ranks above ownVersion.
    switch (CompareVersions(newest, ownVersion)) {
    case VersionOrder::Older:
        r.outcome = UpdateCheckResult::Outcome::Older;
        break;
    case VersionOrder::Same:
        r.outcome = UpdateCheckResult::Outcome::Same;
        break;
    case VersionOrder::Newer:
        r.outcome = UpdateCheckResult::Outcome::Newer;
        break;
    }
    r.logLine = "更新检查：最新版本 " + newest + "，当前版本 " + std::string(ownVersion);
    return r;
}

} // namespace lirune::update
