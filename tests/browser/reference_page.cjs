// Reads the API reference page of a running service in headless Chromium as a reader would:
// every route group of the reference is shown, "Try it out" on POST /empower/gaintoken issues
// a token, and with that token (and the keyed digest of its number) a protected route answers.
// The page must load nothing from anywhere but the service, and no request of it may fail.
// Environment: HR_URL (the service), HR_CLIENT / HR_SECRET (a registered client), HR_APPKEY,
// HR_TAGS (the groups, comma-separated), HR_PROFILE (a fresh browser profile folder),
// HR_SCREENSHOT (where the screenshot goes).
'use strict';

const crypto = require('crypto');
const { chromium } = require('playwright-core');

function Setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

const kBase = Setting('HR_URL');
const kTimeoutMs = 20000;

function Md5(text) {
  return crypto.createHash('md5').update(text).digest('hex');
}

// The number header: md5(md5(md5(number) + md5(appkey)) + appkey).
function NumberDigest(number, appkey) {
  return Md5(Md5(Md5(number) + Md5(appkey)) + appkey);
}

// Opens the POST operation of path, runs it with body through "Try it out" and returns the
// answer the page shows, parsed.
async function TryItOut(page, path, body) {
  const summary = page.locator(`.opblock-summary-path[data-path="${path}"]`);
  const operation = page.locator('.opblock-post', { has: summary });
  await summary.click();
  await operation.locator('button.try-out__btn').click();
  await operation.locator('textarea.body-param__text').fill(body);
  // The reference asks for Origin and User-Agent; the browser sends its own whatever is typed,
  // as it does on every request of the page, so the token check sees them alike.
  const required = operation.locator('tr[data-param-in="header"]:has(.parameter__name.required) input');
  for (const input of await required.all()) await input.fill('reference page');
  await operation.locator('button.execute').click();
  // The answer of the server, or the page's account of why there is none.
  const answer = operation.locator('.live-responses-table .response').first();
  await answer.waitFor();
  const status = (await answer.locator('.response-col_status').innerText()).trim();
  if (status !== '200') throw new Error(`${path}: ${await answer.innerText()}`);
  const text = await answer.locator('.response-col_description pre').first().innerText();
  return { operation, json: JSON.parse(text) };
}

async function Main() {
  const context = await chromium.launchPersistentContext(Setting('HR_PROFILE'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 900 },
    timeout: kTimeoutMs,
  });
  const problems = [];
  context.on('request', (r) => {
    if (!r.url().startsWith(kBase + '/')) problems.push(`request outside the service: ${r.url()}`);
  });
  context.on('requestfailed', (r) => problems.push(`failed: ${r.url()} ${r.failure().errorText}`));
  context.on('response', (r) => {
    if (r.status() >= 400) problems.push(`status ${r.status()}: ${r.url()}`);
  });
  const page = context.pages()[0] || (await context.newPage());
  try {
    page.setDefaultTimeout(kTimeoutMs);
    page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));

    await page.goto(kBase + '/docs', { waitUntil: 'load' });
    if (page.url() !== kBase + '/docs/') throw new Error(`/docs led to ${page.url()}`);

    await page.locator('.opblock-tag-section').first().waitFor();
    const shown = await page.locator('h3.opblock-tag').evaluateAll(
        (tags) => tags.filter((t) => t.offsetParent !== null).map((t) => t.dataset.tag));
    const missing = Setting('HR_TAGS').split(',').filter((t) => !shown.includes(t));
    if (missing.length) throw new Error(`groups not shown: ${missing} (shown: ${shown})`);

    const client = JSON.stringify({ username: Setting('HR_CLIENT'), password: Setting('HR_SECRET') });
    const gained = await TryItOut(page, '/empower/gaintoken', client);
    const data = gained.json.data || {};
    if (gained.json.code !== 0 || !data.token || !data.number)
      throw new Error(`no token: ${JSON.stringify(gained.json)}`);
    await gained.operation.screenshot({ path: Setting('HR_SCREENSHOT') });

    // The reader enters both values of the token's security requirement.
    await page.locator('.auth-wrapper button.authorize').click();
    const values = { token: data.token, number: NumberDigest(data.number, Setting('HR_APPKEY')) };
    const dialog = page.locator('.modal-ux');
    for (const [scheme, value] of Object.entries(values)) {
      const container = dialog.locator('.auth-container', { has: page.locator(`h4 code:text-is("${scheme}")`) });
      await container.locator('input').fill(value);
      await container.locator('button.authorize').click();
      await container.locator('button', { hasText: 'Logout' }).waitFor();
    }
    await dialog.locator('button.close-modal').click();

    const listed = await TryItOut(page, '/staff/stafflist', '{}');
    if (listed.json.code !== 0) throw new Error(`protected route: ${JSON.stringify(listed.json)}`);
  } catch (e) {
    // What the page showed when it went wrong.
    await page.screenshot({ path: Setting('HR_SCREENSHOT'), fullPage: true }).catch(() => {});
    problems.unshift(e.stack || String(e));
  } finally {
    await context.close();
  }
  if (problems.length) throw new Error(problems.join('\n'));
}

Main().then(
    () => console.log('reference page: every group shown, token gained, protected route answered'),
    (e) => {
      console.error(e.stack || String(e));
      process.exit(1);
    });
