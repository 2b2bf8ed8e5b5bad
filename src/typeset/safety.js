// What an archive's Markdown may make of the page. Its HTML is never markup (the parser's
// html option is off); links go out only to the web and to mail, through the page's own
// handling of links; an image is drawn only from the message's own bytes.

const LINK_ADDRESS = /^(?:https?:|mailto:)/i;
const DRAWN_IMAGE = /^data:image\/(?:png|jpeg|gif|webp);base64,/i;

// Any other address leaves its link or image as the text it was written as.
export function isAllowedAddress(address) {
  const trimmed = address.trim();
  return LINK_ADDRESS.test(trimmed) || DRAWN_IMAGE.test(trimmed);
}

function textToken(state, content) {
  const token = new state.Token('text', '', 0);
  token.content = content;
  return token;
}

function linkTokens(state, address, label) {
  const open = new state.Token('link_open', 'a', 1);
  open.attrs = [['href', address]];
  const close = new state.Token('link_close', 'a', -1);
  return [open, textToken(state, label), close];
}

// An image from anywhere but the message becomes a link to it, or its text inside a link,
// where a link may not nest; a link to image bytes becomes its label.
function safeInline(state, children) {
  const result = [];
  const hidden = [];
  let linkDepth = 0;
  for (const token of children) {
    if (token.type === 'link_open') {
      const keep = LINK_ADDRESS.test(token.attrGet('href').trim());
      hidden.push(!keep);
      if (!keep) continue;
      linkDepth++;
      token.attrSet('target', '_blank');
      token.attrSet('rel', 'noopener noreferrer');
    } else if (token.type === 'link_close') {
      if (hidden.pop()) continue;
      linkDepth--;
    } else if (token.type === 'image') {
      const address = token.attrGet('src');
      if (!DRAWN_IMAGE.test(address)) {
        const label = token.content || address;
        if (linkDepth > 0) {
          result.push(textToken(state, label));
        } else {
          const link = linkTokens(state, address, label);
          link[0].attrSet('target', '_blank');
          link[0].attrSet('rel', 'noopener noreferrer');
          result.push(...link);
        }
        continue;
      }
    }
    result.push(token);
  }
  return result;
}

export function safetyPlugin(md) {
  md.validateLink = isAllowedAddress;
  md.core.ruler.push('quillmark_safety', state => {
    for (const token of state.tokens) {
      if (token.type === 'inline' && token.children !== null) token.children = safeInline(state, token.children);
    }
  });
}
