// The guest page: join with a nickname, then one live feed brings the room.
// The token survives reloads (localStorage), so a reload or a short drop
// keeps the guest in the room under the same name.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const store = {
    get token() { return localStorage.getItem('lirune.token') || ''; },
    set token(v) { v ? localStorage.setItem('lirune.token', v) : localStorage.removeItem('lirune.token'); },
    get nick() { return localStorage.getItem('lirune.nick') || ''; },
    set nick(v) { localStorage.setItem('lirune.nick', v); },
    get kicked() { return localStorage.getItem('lirune.kicked') === '1'; },
    set kicked(v) { v ? localStorage.setItem('lirune.kicked', '1') : localStorage.removeItem('lirune.kicked'); },
  };

  let feed = null;
  let me = '';
  const player = Lirune.nowPlaying();
  let banned = false;
  let searchWords = '';
  let searchOffset = 0;
  let beat = null;

  function show(screen) {
    for (const id of ['joinScreen', 'kickedScreen', 'roomScreen']) $(id).hidden = id !== screen;
  }

  let toastTimer = null;
  function toast(text) {
    const t = $('toast');
    t.textContent = text;
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { t.hidden = true; }, 3000);
  }

  async function call(path, body) {
    const options = body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ token: store.token, ...body }),
    };
    try {
      const response = await fetch(path, options);
      return await response.json();
    } catch (e) {
      return { error: '网络连接失败，请稍后再试' };
    }
  }

  // ---- joining and the feed ----
  async function join(nick) {
    $('joinError').textContent = '';
    const r = await call('/api/join', { nickname: nick });
    if (r.error) {
      $('joinError').textContent = r.error;
      show('joinScreen');
      return false;
    }
    store.token = r.token;
    store.nick = nick;
    store.kicked = false;
    openFeed();
    return true;
  }

  function openFeed() {
    if (feed) feed.close();
    feed = new EventSource(`/api/events?token=${encodeURIComponent(store.token)}`);
    feed.onmessage = (m) => handle(JSON.parse(m.data));
    // The browser reconnects by itself; meanwhile the page says so.
    feed.onerror = () => { $('connection').hidden = false; };
    feed.onopen = () => {
      $('connection').hidden = true;
      // Back after a drop: where the song is now, not where it was.
      if (LiruneListen.on) LiruneListen.refresh();
    };
    clearInterval(beat);
    // Tells the room this page is still open; silence past 30 s is a leave.
    beat = setInterval(() => call('/api/alive', {}), 10000);
  }

  function ended() {
    $('connection').hidden = true;
    if (feed) feed.close();
    feed = null;
    clearInterval(beat);
  }

  function kicked() {
    ended();
    store.token = '';
    store.kicked = true;
    show('kickedScreen');
  }

  async function gone() {
    // The session ended while the page was away: come back under the same
    // name, unless the guest was sent out. A page in the background waits
    // until it is looked at, so the room does not see it come and go.
    ended();
    store.token = '';
    if (store.kicked) { show('kickedScreen'); return; }
    if (document.hidden) {
      document.addEventListener('visibilitychange', gone, { once: true });
      return;
    }
    if (store.nick && await join(store.nick)) return;
    $('nickname').value = store.nick;
    show('joinScreen');
  }

  // ---- room events ----
  function handle(e) {
    switch (e.t) {
      case 'state': return applyState(e);
      case 'kicked': return kicked();
      case 'gone': return gone();
      case 'lost':
        addLine('聊天室已断开');
        ended();
        setTimeout(gone, 3000);
        return;
      case 'chat': case 'sys': addChat(e); return;
      case 'users': setUsers(e.names); break;
      case 'times': queue.set(e); break;
      case 'next': nextUp(e.song); return;
      case 'group': $('groupName').textContent = e.name; break;
      case 'skip': $('skip').hidden = !e.allowed; break;
      case 'ban': setBanned(e.banned); break;
      case 'notice': toast(e.text); break;
      case 'listen': LiruneListen.update(e); return;
      default: player.handle(e); break;
    }
    if (e.line) addLine(e.line);
  }

  function applyState(s) {
    me = s.nickname;
    store.nick = me;
    show('roomScreen');
    $('chat').replaceChildren();
    for (const line of s.chat || []) addChat(line);
    player.setState(s);
    setUsers(s.users || []);
    queue.set(s.times);
    $('groupName').textContent = s.group || '点歌聊天室';
    $('skip').hidden = !s.skip;
    setBanned(!!s.banned, true);
  }

  function setUsers(names) {
    $('users').replaceChildren(...names.map((n) => {
      const li = Lirune.el('li', 'user');
      li.append(Lirune.avatar(n), Lirune.el('span', 'name', n));
      return li;
    }));
    $('onlineCount').textContent = `（${names.length}）`;
  }

  // Who asked for each row and when it plays; the guest's own rows stand out.
  const queue = Lirune.queueTimes((rows) => {
    $('queue').replaceChildren(...rows.map((r) => {
      const li = Lirune.el('li', r.requester === me ? 'queued mine' : 'queued');
      const text = Lirune.el('div', 'queued-text');
      text.append(Lirune.el('div', 'song-name', r.song),
        Lirune.el('div', 'queued-requester', r.requester === me ? '我点的' : `点歌人：${r.requester}`));
      li.append(text, Lirune.el('span', 'queued-wait', r.wait));
      return li;
    }));
    if (!rows.length) $('queue').append(Lirune.el('li', 'empty', '还没有人点歌'));
  });

  // The guest's song is next: a notice that stays a while, and a buzz
  // where the phone lets the page.
  let nextTimer = null;
  function nextUp(song) {
    $('nextNotice').textContent = `下一首就是你点的《${song}》`;
    $('nextNotice').hidden = false;
    clearTimeout(nextTimer);
    nextTimer = setTimeout(() => { $('nextNotice').hidden = true; }, 10000);
    if (typeof navigator.vibrate === 'function') navigator.vibrate([200, 100, 200]);
  }

  function setBanned(on, quiet) {
    banned = on;
    $('searchStatus').textContent = on ? '你已经被禁止点歌了！' : '';
    if (!quiet) toast(on ? '你已经被禁止点歌了！' : '你已经可以正常点歌了！');
  }

  function addChat(e) {
    const chat = $('chat');
    const atEnd = chat.scrollHeight - chat.scrollTop - chat.clientHeight < 80;
    chat.append(Lirune.chatNode(e, me));
    while (chat.childElementCount > 300) chat.firstElementChild.remove();
    if (atEnd || (e.nick === me)) chat.scrollTop = chat.scrollHeight;
  }

  function addLine(text) { addChat({ t: 'sys', text }); }

  // ---- sending ----
  async function say(body) {
    const r = await call('/api/say', body);
    if (r.error) toast(r.error);
    return !r.error;
  }

  $('composer').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const text = $('input').value.trim();
    if (!text) return;
    if (await say({ text })) $('input').value = '';
  });

  // The 28 pictures load when the panel first opens, not with the page.
  function fillEmojiPanel() {
    for (let n = 1; n <= 28; n++) {
      const b = Lirune.el('button', 'emoji');
      b.type = 'button';
      b.dataset.n = String(n);
      b.setAttribute('aria-label', `表情${n}`);
      const img = Lirune.el('img');
      img.src = `/emoticon/${n}.png`;
      img.alt = '';
      b.append(img);
      b.addEventListener('click', () => { say({ emoticon: n }); $('emojiPanel').hidden = true; });
      $('emojiPanel').append(b);
    }
  }
  $('emojiToggle').addEventListener('click', () => {
    if (!$('emojiPanel').childElementCount) fillEmojiPanel();
    $('emojiPanel').hidden = !$('emojiPanel').hidden;
  });

  $('pictureInput').addEventListener('change', () => {
    const file = $('pictureInput').files[0];
    $('pictureInput').value = '';
    if (!file) return;
    if (file.size >= 104858) { toast('图片不能超过100KB'); return; }
    const reader = new FileReader();
    reader.onload = () => say({ picture: String(reader.result).replace(/^data:[^,]*,/, '') });
    reader.readAsDataURL(file);
  });

  // ---- search and request ----
  async function searchPage() {
    const r = await call(`/api/search?token=${encodeURIComponent(store.token)}&q=${encodeURIComponent(searchWords)}&offset=${searchOffset}`);
    if (r.error) { toast(r.error); return; }
    for (const song of r.songs) {
      const li = Lirune.el('li', 'song');
      const text = Lirune.el('div', 'song-text');
      text.append(Lirune.el('div', 'song-name', song.name), Lirune.el('div', 'song-artists', `${song.artists} · ${song.album}`));
      const b = Lirune.el('button', 'small request', '点歌');
      b.type = 'button';
      b.addEventListener('click', () => request(song, b));
      li.append(text, b);
      $('results').append(li);
    }
    searchOffset += r.songs.length;
    $('searchStatus').textContent = `新增搜索歌曲${r.songs.length}首/共计${$('results').childElementCount}首`;
    $('more').hidden = r.songs.length === 0;
  }

  async function request(song, button) {
    if (banned) { toast('你已经被禁止点歌了！'); return; }
    button.disabled = true;
    const r = await call('/api/request', { id: song.id, name: song.name, artists: song.artists });
    button.disabled = false;
    toast(r.error || r.message);
  }

  $('searchForm').addEventListener('submit', (ev) => {
    ev.preventDefault();
    searchWords = $('searchBox').value.trim();
    if (!searchWords) { toast('歌曲名称不能为空！'); return; }
    searchOffset = 0;
    $('results').replaceChildren();
    searchPage();
  });
  $('more').addEventListener('click', searchPage);

  // ---- listening along ----
  LiruneListen.onOffset = (ms) => {
    const o = $('listenOffset');
    o.hidden = ms === null;
    if (ms !== null) o.textContent = `与现场相差 ${Math.round(Math.abs(ms))} 毫秒`;
  };
  $('listen').addEventListener('click', () => {
    const on = !LiruneListen.on;
    $('listen').setAttribute('aria-pressed', String(on));
    $('listen').textContent = on ? '停止收听' : '同步收听';
    if (on) LiruneListen.start(); else LiruneListen.stop();
  });

  $('skip').addEventListener('click', async () => {
    const r = await call('/api/skip', {});
    if (r.error) toast(r.error);
  });

  // ---- navigation ----
  for (const tab of document.querySelectorAll('.tab')) {
    tab.addEventListener('click', () => {
      for (const t of document.querySelectorAll('.tab')) t.classList.toggle('active', t === tab);
      for (const p of document.querySelectorAll('.page')) p.classList.toggle('active', p.id === tab.dataset.page);
    });
  }

  $('joinForm').addEventListener('submit', (ev) => {
    ev.preventDefault();
    join($('nickname').value.trim());
  });
  $('rejoin').addEventListener('click', () => {
    store.kicked = false;
    $('nickname').value = store.nick;
    show('joinScreen');
  });
  $('leave').addEventListener('click', async () => {
    await call('/api/leave', {});
    ended();
    store.token = '';
    $('nickname').value = store.nick;
    show('joinScreen');
  });

  // Back in front: say so at once rather than at the next beat.
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && feed) call('/api/alive', {});
  });

  if (store.kicked) show('kickedScreen');
  else if (store.token) openFeed();
  else { $('nickname').value = store.nick; show('joinScreen'); }
})();
