#include "data/seed.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace brevane {

QList<std::pair<QString, int>> seedCategories() {
    return {{QStringLiteral("工作"), 1}, {QStringLiteral("生活"), 2}, {QStringLiteral("随笔"), 3},
            {QStringLiteral("摘录"), 4}};
}

QString welcomeNoteContent() {
    return QStringLiteral(R"md(# 欢迎您使用Brevane笔记

Brevane笔记是一款基于标准 Markdown 语法的笔记应用，可运行在 Windows、macOS、Linux、iOS、Android 和 Web 上，支持**应用流转**和**数据流转**，让您的笔记在多台设备之间随时接续。

## 什么是 Markdown

Markdown 是一种轻量级标记语言，用简单的符号为纯文本加上格式，写起来专注、读起来清晰。Brevane笔记支持 GitHub 风格的 Markdown（GFM）以及一些扩展语法。

下面是一些简单的示例。

# 一级标题

## 二级标题

这是一段文字，其中有*斜体*、**粗体**和***粗斜体***。

## 列表

- 列表一
- 列表二
- 列表三

* 列表一
* 列表二
* 列表三

+ 列表一
    + 列表二
        + 列表三

1. 第一行
2. 第二行
3. 第三行

GFM task list

- [x] 列表一
    - [x] 列表二
    - [ ] 列表三
- [ ] 列表一
    - [ ] 列表二
        - [x] 列表三

想了解更多，请访问 [Markdown 指南](https://www.markdownguide.org/)。

* * *

## 高亮一段代码

```javascript
function greet(name) {
  const message = `你好，${name}！`;
  console.log(message);
  return message;
}

greet('Brevane笔记');
```

## 引用

> Markdown 是一种轻量级标记语言，它允许人们使用易读易写的纯文本格式编写文档，然后转换成有效的 HTML 文档。

更多语法请参阅 [Markdown 官方文档](https://daringfireball.net/projects/markdown/syntax) 与 [GFM 规范](https://github.github.com/gfm/)。
)md");
}

QString generateServerPassword() {
    static const QString digits = QStringLiteral("0123456789");
    std::array<QChar, 6> chars{};
    auto *rng = QRandomGenerator::system();
    for (QChar &c : chars)
        c = digits.at(rng->bounded(static_cast<int>(digits.size())));
    std::shuffle(chars.begin(), chars.end(), *rng);
    return QString(chars.data(), static_cast<qsizetype>(chars.size()));
}

} // namespace brevane
