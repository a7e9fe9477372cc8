'use strict';
// The web administrator: two paged lists over the JSON API, a compose form,
// live updates from /api/events (read through fetch, so that a token can go
// with it). Nothing of the messages is kept beyond the page shown.
(function () {
  const PAGE = 50;
  const LIMIT = 511;
  const STATUS_TEXT = {
    queued: 'Čeká ve frontě', sending: 'Odesílá se', sent: 'Odesláno',
    failed: 'Nepodařilo se odeslat', new: 'Nová', read: 'Přečtená'
  };
  const $ = (id) => document.getElementById(id);
  const state = { sent: true, offset: null, total: 0, items: [], status: null, loading: false, again: false };

  // --- the token, asked once and kept for this tab -------------------------
  let tokenWaiters = null;
  function token() { return sessionStorage.getItem('tgsms-token') || ''; }
  function askToken(rejected) {
    if (!tokenWaiters) {
      tokenWaiters = [];
      $('token-error').hidden = !rejected;
      $('token').value = '';
      $('token-dialog').showModal();
    }
    return new Promise((resolve) => tokenWaiters.push(resolve));
  }
  $('token-form').addEventListener('submit', () => {
    sessionStorage.setItem('tgsms-token', $('token').value.trim());
    const w = tokenWaiters || [];
    tokenWaiters = null;
    w.forEach((r) => r());
  });

  async function api(method, path, body) {
    for (let attempt = 0; attempt < 5; ++attempt) {
      const headers = {};
      if (token()) headers.Authorization = 'Bearer ' + token();
      if (method === 'POST') headers['Content-Type'] = 'application/json';
      const res = await fetch(path, {
        method, headers, body: method === 'POST' ? JSON.stringify(body || {}) : undefined,
        cache: 'no-store'
      });
      if (res.status === 401) { await askToken(token() !== ''); continue; }
      let data = null;
      if (res.status !== 204) { try { data = await res.json(); } catch (e) { data = null; } }
      return { status: res.status, data };
    }
    return { status: 401, data: { error: 'token' } };
  }

  // --- status icons: the window program's envelopes -------------------------
  function icon(status) {
    const env = '<rect x="2" y="5" width="18" height="13" rx="1" fill="#fdfdf7" stroke="#5a5a50"/>' +
      '<path d="M2.5 5.5l8.5 7 8.5-7" fill="none" stroke="#5a5a50"/>';
    const marks = {
      queued: '<path d="M14 2h8M19 -1l3 3-3 3" transform="translate(0 3)" fill="none" stroke="#1f5fd0" stroke-width="2"/>',
      sending: '<circle cx="20" cy="15" r="4" fill="#c9ced8" stroke="#555"/><circle cx="20" cy="15" r="1.4" fill="#555"/>' +
        '<path d="M14 2h8M19 -1l3 3-3 3" transform="translate(0 3)" fill="none" stroke="#d02020" stroke-width="2"/>',
      failed: '<path d="M15 10l8 8M23 10l-8 8" stroke="#d01818" stroke-width="2.4"/>',
      new: '<path d="M14 2h8M19 -1l3 3-3 3" transform="translate(0 3)" fill="none" stroke="#8b1010" stroke-width="2"/>',
      sent: '', read: ''
    };
    return '<svg class="icon" viewBox="0 0 26 20" role="img" aria-label="' + STATUS_TEXT[status] + '">' +
      '<title>' + STATUS_TEXT[status] + '</title>' + env + (marks[status] || '') + '</svg>';
  }

  function esc(s) {
    return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  }
  // As the window program: day-month-year hour:minute.
  function shownTime(iso) {
    const m = /^\d\d(\d\d)-(\d\d)-(\d\d)T(\d\d):(\d\d)/.exec(iso || '');
    return m ? m[3] + '-' + m[2] + '-' + m[1] + ' ' + m[4] + ':' + m[5] : '';
  }

  // --- the list --------------------------------------------------------------
  function row(item) {
    const tr = document.createElement('tr');
    tr.dataset.index = item.index;
    tr.dataset.id = item.id;
    if (item.status === 'new') tr.className = 'new';
    const who = state.sent ? item.numbers.join(', ') : item.sender;
    tr.innerHTML = '<td class="c-icon">' + icon(item.status) + '</td><td class="c-number">' + esc(who) +
      '</td><td class="c-text">' + esc(item.text) + '</td><td class="c-time">' + esc(shownTime(item.time)) +
      '</td><td class="c-actions"></td>';
    tr.querySelector('.c-icon').dataset.status = item.status;
    const actions = tr.querySelector('.c-actions');
    if (item.status === 'new') {
      const b = document.createElement('button');
      b.textContent = 'Přečteno';
      b.className = 'mark';
      b.addEventListener('click', () => change('POST', item, '/read'));
      actions.appendChild(b);
    }
    const d = document.createElement('button');
    d.textContent = 'Smazat';
    d.className = 'delete';
    d.addEventListener('click', () => {
      if (confirm('Chcete opravdu smazat SMS zprávu ?')) change('DELETE', item, '');
    });
    actions.appendChild(d);
    return tr;
  }

  function render() {
    const rows = $('rows');
    rows.replaceChildren(...state.items.map(row));
    $('empty').hidden = state.items.length > 0;
    const pages = Math.max(1, Math.ceil(state.total / PAGE));
    const page = Math.floor(state.offset / PAGE) + 1;
    $('page').textContent = 'Strana ' + page + ' z ' + pages;
    $('first').disabled = $('prev').disabled = page <= 1;
    $('next').disabled = $('last').disabled = page >= pages;
    $('st-count').textContent = 'Počet zpráv :  ' + state.total;
  }

  function lastOffset(total) { return Math.max(0, Math.floor((Math.max(total, 1) - 1) / PAGE) * PAGE); }

  async function load() {
    if (state.loading) { state.again = true; return; }
    state.loading = true;
    try {
      do {
        state.again = false;
        const store = state.sent ? 'sent' : 'received';
        let offset = state.offset === null ? null : state.offset;
        if (offset === null) {
          const head = await api('GET', '/api/messages/' + store + '?offset=0&limit=1');
          if (head.status !== 200) { notice(head.data && head.data.error); return; }
          offset = lastOffset(head.data.total);
        }
        let r = await api('GET', '/api/messages/' + store + '?offset=' + offset + '&limit=' + PAGE);
        if (r.status === 200 && r.data.items.length === 0 && offset > 0) {
          offset = lastOffset(r.data.total);
          r = await api('GET', '/api/messages/' + store + '?offset=' + offset + '&limit=' + PAGE);
        }
        if (r.status !== 200) { notice(r.data && r.data.error); return; }
        if ((state.sent ? 'sent' : 'received') !== store) { state.again = true; continue; }
        state.offset = offset;
        state.total = r.data.total;
        state.items = r.data.items;
        notice('');
        render();
      } while (state.again);
    } finally { state.loading = false; }
  }

  function notice(text) {
    $('notice').hidden = !text;
    $('notice').textContent = text || '';
  }

  async function change(method, item, suffix) {
    const store = state.sent ? 'sent' : 'received';
    const r = await api(method, '/api/messages/' + store + '/' + item.index + suffix + '?id=' + item.id);
    if (r.status === 409) notice('Seznam se mezitím změnil; zobrazuji aktuální stav.');
    else if (r.status >= 400) notice((r.data && r.data.error) || ('Chyba ' + r.status));
    await load();
  }

  function show(sent) {
    state.sent = sent;
    state.offset = null;
    $('tab-sent').setAttribute('aria-pressed', String(sent));
    $('tab-received').setAttribute('aria-pressed', String(!sent));
    $('view-title').textContent = sent ? 'Odeslané SMS zprávy' : 'Přijaté SMS zprávy';
    $('col-number').textContent = 'Telefon';
    state.items = [];
    render();
    load();
  }

  $('tab-sent').addEventListener('click', () => show(true));
  $('tab-received').addEventListener('click', () => show(false));
  $('first').addEventListener('click', () => { state.offset = 0; load(); });
  $('prev').addEventListener('click', () => { state.offset = Math.max(0, state.offset - PAGE); load(); });
  $('next').addEventListener('click', () => { state.offset += PAGE; load(); });
  $('last').addEventListener('click', () => { state.offset = lastOffset(state.total); load(); });

  // --- the status line -------------------------------------------------------
  function showStatus(s) {
    const before = state.status;
    state.status = s;
    $('st-link').textContent = s.connected ? 'Připojeno na ' + s.target : 'Rozpojeno';
    $('st-link').className = s.connected ? 'up' : 'down';
    $('st-queue').textContent = 'Ve frontě: ' + s.queued + (s.unread ? ', nepřečtené: ' + s.unread : '');
    $('count-sent').textContent = s.sent;
    $('count-received').textContent = s.unread ? s.received + ' / ' + s.unread : s.received;
    $('count-received').className = s.unread ? 'badge unread' : 'badge';
    const total = state.sent ? s.sent : s.received;
    const changed = !before || before.sent !== s.sent || before.received !== s.received ||
      before.unread !== s.unread;
    if (changed && state.offset !== null) {
      // On the last page new records come into view; elsewhere the page stays.
      if (total !== state.total && state.offset === lastOffset(state.total)) state.offset = lastOffset(total);
      load();
    }
  }

  function onEvent(name, data) {
    if (name === 'status') { showStatus(data); return; }
    if (name === 'sent' && state.sent) {
      const tr = $('rows').querySelector('tr[data-index="' + data.index + '"]');
      // A status change restamps the record, so it comes with its new id.
      const item = state.items.find((i) => i.index === data.index);
      if (tr && item) {
        item.status = data.status;
        item.id = data.id;
        tr.replaceWith(row(item));
        // Its time is the send's now: the page is read again.
        if (data.status === 'sent' || data.status === 'failed') load();
      }
    }
  }

  // Server-Sent Events read through fetch: EventSource cannot send a token.
  async function events() {
    for (;;) {
      try {
        const headers = { Accept: 'text/event-stream' };
        if (token()) headers.Authorization = 'Bearer ' + token();
        const res = await fetch('/api/events', { headers, cache: 'no-store' });
        if (res.status === 401) { await askToken(token() !== ''); continue; }
        if (res.ok && res.body) {
          const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
          let buf = '';
          for (;;) {
            const { value, done } = await reader.read();
            if (done) break;
            buf += value;
            let end;
            while ((end = buf.indexOf('\n\n')) >= 0) {
              const block = buf.slice(0, end);
              buf = buf.slice(end + 2);
              let name = 'message', data = '';
              for (const line of block.split('\n')) {
                if (line.startsWith('event: ')) name = line.slice(7);
                else if (line.startsWith('data: ')) data += line.slice(6);
              }
              if (data) { try { onEvent(name, JSON.parse(data)); } catch (e) { /* a torn event */ } }
            }
          }
        }
      } catch (e) { /* the server went away: try again */ }
      $('st-link').textContent = 'Rozpojeno';
      $('st-link').className = 'down';
      await new Promise((r) => setTimeout(r, 2000));
      load();
    }
  }

  // --- compose ---------------------------------------------------------------
  // Line breaks go out as CR LF, as the window program's edit box gives them,
  // and count as two characters.
  function composed() { return $('text').value.replace(/\r?\n/g, '\r\n'); }
  function count() {
    const n = composed().length;
    $('counter').textContent = 'Počet znaků ' + n + ', zbývá ' + Math.max(0, LIMIT - n);
    $('counter').classList.toggle('error', n > LIMIT);
  }
  $('text').addEventListener('input', count);
  $('new').addEventListener('click', () => {
    $('numbers').value = '';
    $('text').value = '';
    $('compose-error').hidden = true;
    count();
    $('compose').showModal();
    $('numbers').focus();
  });
  $('close').addEventListener('click', () => $('compose').close());
  $('compose-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const numbers = $('numbers').value.split(/[\s,.;]+/).filter((n) => n);
    const r = await api('POST', '/api/messages/sent', { numbers, text: composed() });
    if (r.status !== 201) {
      $('compose-error').textContent = (r.data && r.data.error) || ('Chyba ' + r.status);
      $('compose-error').hidden = false;
      return;
    }
    $('compose').close();
    if (!state.sent) show(true);
    else { state.offset = null; load(); }
  });

  show(true);
  events();
})();
