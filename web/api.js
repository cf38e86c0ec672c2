// Requests to the server's JSON API: the language and the access token go with each, errors become
// ApiError with the server's own text.
export class ApiError extends Error {
  constructor(message, status, data) {
    super(message);
    this.status = status;
    this.data = data;
  }
}

// The access token: taken from the printed address on the first visit and kept for this tab in
// sessionStorage, which only this origin reads (a cookie would reach every port of the host).
export const token = (() => {
  const params = new URLSearchParams(location.search);
  const given = params.get('token');
  if (given === null) return sessionStorage.getItem('ddhost.token') || '';
  sessionStorage.setItem('ddhost.token', given);
  params.delete('token');
  const rest = params.toString();
  history.replaceState(null, '', location.pathname + (rest ? '?' + rest : '') + location.hash);
  return given;
})();

export function authorised(headers = {}) {
  return token ? { ...headers, Authorization: 'Bearer ' + token } : headers;
}

export async function api(path, { method = 'GET', body } = {}) {
  const url = path + (path.includes('?') ? '&' : '?') + 'lang=' + encodeURIComponent(api.lang || 'en');
  const init = { method, credentials: 'omit', cache: 'no-store', headers: authorised({ Accept: 'application/json' }) };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let r;
  try {
    r = await fetch(url, init);
  } catch (e) {
    throw new ApiError('the server does not answer', 0, null);
  }
  let data = null;
  const text = await r.text();
  try {
    data = text ? JSON.parse(text) : null;
  } catch (e) {
    data = null;
  }
  if (!r.ok) {
    const err = new ApiError((data && data.error) || `${r.status} ${r.statusText}`, r.status, data);
    if (r.status === 401 && api.onUnauthorised) api.onUnauthorised();
    throw err;
  }
  return data;
}
