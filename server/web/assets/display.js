// The room display: what plays, the lyric line, what comes next, the last
// chat lines and the code to join; fed by the room's live feed.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const player = Lirune.nowPlaying();

  // The next five rows: the song, who asked for it, and when it plays.
  const queue = Lirune.queueTimes((rows) => {
    const next = rows.slice(0, 5);
    $('queue').replaceChildren(...next.map((r) => {
      const li = Lirune.el('li', 'queued');
      li.append(Lirune.el('span', 'queued-song', r.song), Lirune.el('span', 'queued-requester', r.requester),
        Lirune.el('span', 'queued-wait', r.wait));
      return li;
    }));
    if (!next.length) $('queue').append(Lirune.el('li', 'empty', '还没有人点歌，扫码来点一首吧'));
  });

  function addChat(e) {
    const chat = $('chat');
    chat.append(Lirune.chatNode(e));
    while (chat.childElementCount > 8) chat.firstElementChild.remove();
  }

  function handle(e) {
    switch (e.t) {
      case 'state':
        $('guestUrl').textContent = e.guestUrl || '';
        player.setState(e);
        queue.set(e.times);
        $('groupName').textContent = e.group || '点歌聊天室';
        $('onlineCount').textContent = String(e.count || 0);
        $('chat').replaceChildren();
        for (const c of (e.chat || []).slice(-8)) addChat(c);
        return;
      case 'chat': case 'sys': addChat(e); return;
      case 'users': $('onlineCount').textContent = String(e.names.length); break;
      case 'times': queue.set(e); break;
      case 'group': $('groupName').textContent = e.name; break;
      default: player.handle(e); break;
    }
    if (e.line) addChat({ t: 'sys', text: e.line });
  }

  const feed = new EventSource('/api/display-events');
  feed.onmessage = (m) => handle(JSON.parse(m.data));
})();
