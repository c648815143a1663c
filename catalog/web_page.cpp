/*
 * Serves the one HTML page a browser gets at the root. Its script reads the location hash. For
 * "#/playlist?id=N" it fetches /playlist/detail and lists the songs, each linked to /audio/ID.
 * Otherwise it fetches /top/playlist for 全部 and lists up to 100 playlists, each linked back to the
 * hash form. Text from the answers goes through esc before it is put into innerHTML, and a
 * hashchange listener redraws the page without reloading it.
 */
#include "web_page.h"

namespace lirune::catalog {

const std::string& webPage()
{
    // The string is built on the first call and lives for the rest of the program, so the returned
    // reference stays valid.
    static const std::string page = R"HTML(<!DOCTYPE html>
<html lang="zh"><head><meta charset="utf-8"><title>Lirune 曲库</title>
<style>
body { font-family: sans-serif; margin: 2em auto; max-width: 48em; padding: 0 1em; }
li { margin: .3em 0; }
img { width: 144px; height: 144px; object-fit: cover; }
</style></head>
<body><h1 id="title">Lirune 曲库</h1><div id="main"></div>
<script>
function esc(s) {
  return String(s).replace(/[&<>"']/g, c => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c]));
}
async function show() {
  const main = document.getElementById('main');
  const title = document.getElementById('title');
  const m = location.hash.match(/playlist\?id=(\d+)/);
  if (m) {
    const p = (await (await fetch('/playlist/detail?id=' + m[1])).json()).playlist;
    if (!p) { title.textContent = '歌单不存在'; main.innerHTML = '<a href="#">全部歌单</a>'; return; }
    title.textContent = p.name;
    main.innerHTML = '<img src="' + esc(p.coverImgUrl) + '"><p>' + esc(p.description).replace(/\n/g, '<br>') +
      '</p><ol>' + p.tracks.map(t => '<li><a href="/audio/' + t.id + '">' + esc(t.name) + '</a> — ' +
      esc(t.ar.map(a => a.name).join(' / ')) + '</li>').join('') + '</ol><a href="#">全部歌单</a>';
  } else {
    const d = await (await fetch('/top/playlist?limit=100&offset=0&cat=' + encodeURIComponent('全部'))).json();
    title.textContent = 'Lirune 曲库';
    main.innerHTML = '<ul>' + d.playlists.map(p => '<li><a href="#/playlist?id=' + p.id + '">' + esc(p.name) +
      '</a>（' + p.trackCount + ' 首）</li>').join('') + '</ul>';
  }
}
window.addEventListener('hashchange', show);
show();
</script></body></html>
)HTML";
    return page;
}

} // namespace lirune::catalog
