/*
 * A Catalogue maps each request path to one fixed JSON answer and serves it through a
 * RawHttpServer on a local port. The handler strips the query with pathOf before the lookup, so
 * the answer depends only on the path. Tests can still read the full query back through
 * lastTarget. Paths missing from the map get a 404 with an empty body. The three JSON texts are
 * shared answers for the search, playlist detail and top-playlist paths.
 */
#pragma once
// Catalogue answers whose field order matches the markers of MusicApi, and a
// local server that answers each path with a fixed text.
#include <initializer_list>
#include <map>
#include <string>

#include "raw_http_server.h"

namespace lirune::test {

// The second song has two artists, a name holding escaped double quotes and a non-ASCII album
// name, so printers meet several artists, quotes and wide text at once.
inline const std::string SearchAnswer =
    R"({"result":{"songs":[{"id":101,"name":"Hello, World","artists":[{"id":1,"name":"A","picUrl":null,"alias":[]}],)"
    R"("album":{"id":11,"name":"Album One","artist":{"id":0,"name":"","picUrl":null},"publishTime":0},)"
    R"("duration":200000,"copyrightId":0,"status":0},{"id":102,"name":"Say \"Hi\"","artists":[{"id":2,"name":"B",)"
    R"("picUrl":null,"alias":[]},{"id":3,"name":"C","picUrl":null,"alias":[]}],"album":{"id":12,"name":"专辑二",)"
    R"("artist":{"id":0,"name":"","picUrl":null},"publishTime":0},"duration":180000,"copyrightId":0,"status":0}],)"
    R"("songCount":2}})";

// The description holds an escaped newline, quotes and a tab, so each output format shows which
// control characters it keeps.
inline const std::string PlaylistAnswer =
    R"({"playlist":{"id":501,"tracks":[{"name":"Song A","id":1001,"pst":0,"t":0,"ar":[{"id":1,"name":"A","tns":[],)"
    R"("alias":[]}],"alia":[],"pop":100,"al":{"id":11,"name":"Album One","picUrl":"http://c/11.jpg","tns":[]},)"
    R"("dt":200000},{"name":"Song B","id":1002,"pst":0,"t":0,"ar":[{"id":2,"name":"B","tns":[],"alias":[]},)"
    R"({"id":3,"name":"C","tns":[],"alias":[]}],"alia":[],"pop":100,"al":{"id":12,"name":"Album Two",)"
    R"("picUrl":"http://c/12.jpg","tns":[]},"dt":180000}],"trackIds":[{"id":1001},{"id":1002}],)"
    R"("trackNumberUpdateTime":0,"description":"Line one\nLine two \"q\"\tend","tags":["x"],"name":"我的歌单",)"
    R"("id":501,"shareCount":0}})";

inline const std::string TopAnswer =
    R"({"playlists":[{"name":"Hot, One","id":501,"trackNumberUpdateTime":0,"coverImgUrl":"http://c/1.jpg",)"
    R"("coverImgId":1},{"name":"热歌","id":502,"trackNumberUpdateTime":0,"coverImgUrl":"http://c/2.jpg",)"
    R"("coverImgId":2}],"total":2})";

// For example, "/search?keywords=a" gives "/search". With no '?', find returns npos and substr
// keeps the whole target.
inline std::string pathOf(const std::string& target)
{
    return target.substr(0, target.find('?'));
}

// A catalogue that answers each path with a fixed text.
class Catalogue {
public:
    Catalogue(std::initializer_list<std::pair<const std::string, std::string>> answers)
        : m_answers(answers), m_server([this](const RawRequest& r) {
              auto it = m_answers.find(pathOf(r.target()));
              if (it == m_answers.end())
                  return std::optional<std::string>(httpResponse(404, "", {}, "Not Found"));
              return std::optional<std::string>(httpResponse(200, it->second));
          })
    {
    }
    std::string base() const { return m_server.base(); }
    // Call only after at least one request has reached the server, since back() needs a non-empty
    // list.
    std::string lastTarget() const { return m_server.requests().back().target(); }
    std::size_t requestCount() const { return m_server.requests().size(); }

private:
    std::map<std::string, std::string> m_answers;
    RawHttpServer m_server;
};

} // namespace lirune::test
