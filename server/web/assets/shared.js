// Helpers both pages use. Everything a member sends is put into the page as
// text or as a picture address we check; never as markup.
'use strict';

const Lirune = (() => {
  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  // A round badge with the name's first character, coloured by the name.
  function avatar(nick) {
    let hash = 0;
    for (const ch of String(nick)) hash = (hash * 31 + ch.codePointAt(0)) >>> 0;
    const badge = el('span', 'avatar', Array.from(String(nick || '?'))[0] || '?');
    badge.style.backgroundColor = `hsl(${hash % 360} 55% 52%)`;
    return badge;
  }

  const PICTURE_TYPES = [['iVBOR', 'image/png'], ['/9j/', 'image/jpeg'], ['R0lG', 'image/gif'],
    ['UklG', 'image/webp'], ['Qk', 'image/bmp']];

  function pictureFromBase64(data) {
    if (!/^[A-Za-z0-9+/=]+$/.test(data)) return null;
    const type = PICTURE_TYPES.find(([prefix]) => data.startsWith(prefix));
    return type ? `data:${type[1]};base64,${data}` : null;
  }

  function webAddress(url) {
    return /^https?:\/\//i.test(url) ? url : null;
  }

  function picture(src, className) {
    const img = el('img', className);
    img.alt = '';
    img.loading = 'lazy';
    img.src = src;
    return img;
  }

  // One chat line (a member's message or a system line) as a node.
  function chatNode(event, myNick) {
    if (event.t === 'sys') return el('div', 'sys-line', event.text);
    const own = myNick !== undefined && event.nick === myNick;
    const row = el('div', own ? 'msg own' : 'msg');
    row.append(avatar(event.nick));
    const body = el('div', 'msg-body');
    body.append(el('div', 'msg-nick', event.nick));
    let content;
    if (event.kind === 'text') {
      content = el('div', 'bubble', event.text);
    } else {
      let src = null;
      if (event.kind === 'emoticon' && event.n >= 1 && event.n <= 28) src = `/emoticon/${event.n}.png`;
      if (event.kind === 'picture') src = pictureFromBase64(event.data || '');
      if (event.kind === 'sticker') src = webAddress(event.url || '');
      content = el('div', event.kind === 'emoticon' ? 'bubble emoticon' : 'bubble picture');
      if (src) content.append(picture(src, event.kind === 'emoticon' ? 'emoticon-img' : 'chat-img'));
      else content.textContent = '[图片]';
    }
    body.append(content);
    row.append(body);
    return row;
  }

  function coverUrl(ref) {
    return ref ? `/cover?ref=${encodeURIComponent(ref)}` : '';
  }

  function setCover(img, ref) {
    const url = coverUrl(ref);
    if (img.dataset.ref === (ref || '')) return;
    img.dataset.ref = ref || '';
    if (url) {
      img.hidden = false;
      img.src = url;
      // A picture address this server does not fetch: the phone tries it.
      const direct = /^https?:\/\//i.test(ref) ? ref : '';
      img.onerror = () => {
        if (direct && img.src !== direct) img.src = direct;
        else img.hidden = true;
      };
    } else {
      img.hidden = true;
      img.removeAttribute('src');
    }
  }

  function percent(value, scale) {
    const p = scale > 0 ? (100 * Number(value || 0)) / scale : 0;
    return `${Math.max(0, Math.min(100, p))}%`;
  }

  // The now-playing block both pages have (same element ids): title,
  // requester, cover, lyric line, progress bar and time.
  function nowPlaying() {
    const $ = (id) => document.getElementById(id);
    // A requested song's scale until the room says; random play has its own.
    let scale = LiruneConsts.requestProgressScale;
    const view = {
      setNow(n) {
        scale = n.scale || LiruneConsts.requestProgressScale;
        $('nowTitle').textContent = n.title || LiruneConsts.noSongPlaying;
        $('nowRequester').textContent = n.requester ? `点歌人：${n.requester}` : '';
        // Only a song that starts begins at 0; a join restates the song playing.
        if (n.line) {
          $('lyric').textContent = (n.title || '').replace(LiruneConsts.songTitleSeparator, '-');
          $('progressFill').style.width = '0%';
        }
        setCover($('cover'), n.cover);
      },
      setState(s) {
        view.setNow(s.now && s.now.title ? s.now : {});
        $('lyric').textContent = s.lyric || '';
        $('progressFill').style.width = percent(s.progress, scale);
        $('time').textContent = s.time || '00:00/00:00';
      },
      // True when the event was one of this block's.
      handle(e) {
        switch (e.t) {
          case 'now': view.setNow(e); return true;
          case 'lyric': $('lyric').textContent = e.text; return true;
          case 'progress': $('progressFill').style.width = percent(e.value, scale); return true;
          case 'time': $('time').textContent = e.text; return true;
          default: return false;
        }
      },
    };
    return view;
  }

  // "约 6 分钟后", as the console and the window's tooltip say it; under
  // half a minute "即将播放".
  function waitText(seconds) {
    const minutes = Math.round(seconds / 60);
    return minutes < 1 ? '即将播放' : `约 ${minutes} 分钟后`;
  }

  // The queue with when each row plays. The room sends seconds from the
  // moment it spoke and speaks again when a time moves; meanwhile the page
  // counts down itself, except while the song ahead is paused.
  function queueTimes(render) {
    let last = { rows: [], paused: false };
    let at = Date.now();
    const view = {
      set(e) {
        last = e && e.rows ? e : { rows: [], paused: false };
        at = Date.now();
        view.show();
      },
      show() {
        const gone = last.paused ? 0 : (Date.now() - at) / 1000;
        render(last.rows.map((r) => ({ ...r, wait: waitText(Math.max(0, r.in - gone)) })));
      },
    };
    setInterval(view.show, 15000);
    return view;
  }

  return { el, avatar, chatNode, coverUrl, setCover, percent, pictureFromBase64, nowPlaying, waitText, queueTimes };
})();
