(() => {
  // Reads the article out of the loaded page. Keeps no state, changes nothing in the page (the body is cleaned
  // on a deep copy) and returns one JSON string with all ten payload keys.
  const host = (location.hostname || "").toLowerCase();
  const path = (location.pathname || "").toLowerCase();

  const defaults = {
    content: ["article", "[itemprop=\"articleBody\"]", ".article-content", ".article-body", ".post-content",
              ".entry-content", ".content-article"],
    title: ["meta[property=\"og:title\"]", "meta[name=\"twitter:title\"]", "h1"],
    author: ["meta[name=\"author\"]", "[rel=\"author\"]"],
    date: ["meta[property=\"article:published_time\"]", "time[datetime]", "time"],
  };

  // Suffix tests are plain on purpose: any host ending in the same letters matches.
  const rules = [
    {
      platform: "weChat",
      matches: () => host === "mp.weixin.qq.com" && (path === "/s" || path.startsWith("/s/")),
      content: ["#js_content", ".rich_media_content"],
      title: ["#activity-name"],
      author: ["#js_name", ".rich_media_meta_nickname"],
      date: ["#publish_time", "em#publish_time"],
    },
    {
      platform: "jianshu",
      matches: () => host.endsWith("jianshu.com") && path.startsWith("/p/"),
      content: ["article", ".ouvJEz", "[role=\"main\"] article"],
      author: ["article [class*=\"author\"] a", ".author .name"],
    },
    {
      platform: "douban",
      matches: () => host.endsWith("douban.com") && (path.startsWith("/note/") || path.includes("/review/")),
      content: [".note-content", ".review-content", "#link-report", ".article"],
      author: [".main-hd a", ".note-author"],
      date: [".main-hd", ".pub-date"],
    },
    {
      platform: "bilibili",
      matches: () => host.endsWith("bilibili.com") && (path.startsWith("/read/cv") || path.startsWith("/opus/")),
      content: [".opus-module-content", "#read-article-holder", ".article-content"],
      title: [".opus-module-title", ".title"],
      author: [".opus-module-author__name", ".up-name", "[class*=\"author\"]"],
      date: [".opus-module-author__pub__text", "[class*=\"pub-time\"]"],
    },
    {
      platform: "sspai",
      matches: () => (host === "sspai.com" || host.endsWith(".sspai.com")) && path.startsWith("/post/"),
      content: ["article", ".article-body", "[class*=\"articleBody\"]"],
      author: ["[class*=\"author\"] a"],
    },
    {
      platform: "csdn",
      matches: () => host.endsWith("csdn.net") && path.includes("/article/details/"),
      content: ["#content_views", "article"],
      title: ["h1.title-article"],
      author: [".follow-nickName", ".blog-name"],
      date: [".time", ".bar-content .time"],
    },
    {
      platform: "xiaohongshu",
      matches: () => host.endsWith("xiaohongshu.com") &&
                     (path.startsWith("/explore/") || path.startsWith("/discovery/item/")),
      content: ["#detail-desc", ".note-text", ".note-content .desc", "[class*=\"note-content\"] [class*=\"desc\"]"],
      title: ["#detail-title", ".note-content .title"],
      author: [".author-container .username", ".user-name"],
      date: [".bottom-container .date", ".publish-time"],
      image: [".note-detail-mask .swiper-slide img", ".note-detail-mask .media-container img",
              ".note-container .swiper-slide img", ".note-container .media-container img", ".note-slider img"],
    },
  ];

  const rule = rules.find((r) => r.matches());
  const platform = rule ? rule.platform : "webpage";
  const selectors = {
    content: rule ? rule.content : defaults.content,
    title: ((rule && rule.title) || []).concat(defaults.title),
    author: ((rule && rule.author) || []).concat(defaults.author),
    date: ((rule && rule.date) || []).concat(defaults.date),
    image: (rule && rule.image) || [],
  };

  const normalize = (text) => String(text == null ? "" : text)
    .replace(/\u200B/g, "")
    .replace(/\r/g, "")
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();

  const all = (root, selector) => {
    try {
      return Array.from(root.querySelectorAll(selector));
    } catch (e) {
      return [];
    }
  };

  const value = (element) => {
    if (!element) return "";
    const candidates = [element.content, element.getAttribute("content"), element.getAttribute("datetime"),
                        element.textContent];
    for (const candidate of candidates) {
      if (typeof candidate === "string" && candidate.length > 0) return normalize(candidate);
    }
    return "";
  };

  const firstValue = (list) => {
    for (const selector of list) {
      const found = value(all(document, selector)[0]);
      if (found) return found;
    }
    return "";
  };

  const score = (element) => {
    const text = normalize(element.textContent);
    if (!text) return -1;
    const links = normalize(all(element, "a").map((a) => a.textContent).join(" "));
    const paragraphs = all(element, "p, li, blockquote, pre").length;
    return text.length - 0.65 * links.length + 80 * paragraphs;
  };

  // Stable: among equal scores the earlier candidate wins.
  const best = (candidates) => {
    let chosen = null;
    let chosenScore = -Infinity;
    for (const candidate of candidates) {
      const s = score(candidate);
      if (chosen === null || s > chosenScore) {
        chosen = candidate;
        chosenScore = s;
      }
    }
    return chosen;
  };

  const candidates = [];
  for (const selector of selectors.content) {
    for (const element of all(document, selector)) {
      if (!candidates.includes(element)) candidates.push(element);
    }
  }
  let article = best(candidates);

  if (!article && platform === "webpage") {
    const fallback = all(document, "main, section, div").filter((element) => {
      const length = normalize(element.textContent).length;
      return length >= 300 && length <= 120000 && all(element, "p").length >= 3;
    });
    article = best(fallback);
  }

  let imageElements = [];
  if (selectors.image.length > 0) {
    for (const selector of selectors.image) imageElements = imageElements.concat(all(document, selector));
  } else if (article) {
    imageElements = all(article, "img");
  }

  const resolve = (source) => {
    try {
      return new URL(source, location.href).href;
    } catch (e) {
      return "";
    }
  };

  const imageURL = (img) => {
    const sources = [img.currentSrc, img.getAttribute("data-src"), img.getAttribute("data-original"),
                     img.getAttribute("data-original-src"), img.getAttribute("data-url"), img.src];
    const source = sources.find((s) => typeof s === "string" && s.length > 0) || "";
    if (!source || source.startsWith("data:") || source.startsWith("blob:")) return "";
    return resolve(source);
  };

  const imageURLs = [];
  const addImage = (source) => {
    if (imageURLs.length >= 12 || !source) return;
    const absolute = resolve(source);
    if (absolute && !imageURLs.includes(absolute)) imageURLs.push(absolute);
  };
  addImage(firstValue(["meta[property=\"og:image\"]", "meta[name=\"twitter:image\"]"]));
  for (const img of imageElements) addImage(imageURL(img));

  let body = "";
  if (article) {
    const copy = article.cloneNode(true);
    const removal = ["script", "style", "noscript", "svg", "iframe", "form", "button", "nav", "footer", "aside",
                     ".rich_media_tool", ".js_ad_link", "#js_tags_preview_toast", ".recommend-box",
                     ".recommend-item", ".article-copyright", ".tool-bar-box", "[aria-hidden=\"true\"]"];
    for (const element of all(copy, removal.join(", "))) element.remove();
    for (const br of all(copy, "br")) br.replaceWith(document.createTextNode("\n"));
    for (const block of all(copy, "p, h1, h2, h3, h4, li, blockquote, pre")) {
      block.appendChild(document.createTextNode("\n"));
    }
    body = normalize(copy.textContent);
  }

  const canonical = document.querySelector("link[rel=\"canonical\"]");
  const pageText = document.body ? normalize(String(document.body.innerText || "").slice(0, 6000)) : "";

  return JSON.stringify({
    platform,
    title: firstValue(selectors.title) || document.title || "",
    author: firstValue(selectors.author),
    publishedText: firstValue(selectors.date),
    body,
    pageText,
    canonicalURL: (canonical && canonical.href) || location.href,
    imageURLs,
    hasArticleContainer: article !== null,
    imageCount: imageElements.length,
  });
})()
