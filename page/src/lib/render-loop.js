// The canvas library draws each canvas in a loop of animation frames that it keeps
// asking for as long as the canvas exists, drawing only in the frames after something
// asked it to. An animation frame asked for in every frame has the browser make a frame
// sixty times a second, changed or not: an open page whose graph did not move cost a
// tenth of a core, each of its canvases included, for as long as it was open.
//
// quietRenderLoops replaces that loop, for every canvas made after it, by one that asks
// for an animation frame only when the canvas was asked to draw (its `redraw`, which
// every change of an element, the style or the view calls). Its other turns run on
// timers, which make no frame: the callbacks that work out what changed and make the
// pictures of blocks and labels a few at a time run in them (these ask to draw again
// when they made some, which keeps the loop going until they are done), a few times
// after the last drawing; then it sleeps until asked to draw. A canvas held in a batch
// is looked at now and then until it is let go (letting it go asks it to draw whatever
// changed meanwhile).
//
// Five more changes to how the library draws live here: its order of drawing worked out
// by keys (keyedDrawingOrder), dashed edges stroked one straight piece at a time
// (straightDashes), a bound on the pictures it makes of a whole graph
// (boundLayerPictures), an edge's restyling that forgets only its own style
// (edgeStyleCaches), and style values kept by their whole text (exactStyleValues).

/** Turns with nothing to draw that the loop still runs before it sleeps, and their spacing. */
const IDLE_TURNS = 3;
const TURN_MS = 16;
/** The spacing of the turns while the canvas is held in a batch. */
const HELD_TURN_MS = 100;

let installed = false;

/**
 * Installs the quiet loop on the canvas library's renderer (`cytoscape`, the library).
 * Canvases made before keep the library's own loop.
 */
export function quietRenderLoops(cytoscape) {
  if (installed) return;
  const Renderer = cytoscape('renderer', 'canvas');
  const proto = Renderer?.prototype;
  if (!proto?.startRenderLoop || !proto.redraw || !proto.render) return;
  installed = true;
  const redraw = proto.redraw;

  // Called by the library when the canvas is made and on every change it is told of:
  // starts the loop, or wakes it.
  proto.startRenderLoop = function () {
    const r = this;
    if (r.renderLoopStarted) {
      r.wakeRenderLoop?.();
      return;
    }
    r.renderLoopStarted = true;
    let idle = 0;
    let frameAsked = false;
    let turnAsked = false;
    const turn = (now) => {
      if (r.destroyed) return;
      // A canvas held in a batch is drawn once it is let go: the loop waits for that.
      if (r.cy.batching()) idle = 0;
      else if (r.requestedFrame && !r.skipFrame) {
        r.requestedFrame = false;
        idle = 0;
        for (const cb of r.beforeRenderCallbacks) cb.fn(true, now);
        const start = performance.now();
        r.render(r.renderOptions);
        const end = performance.now();
        const took = end - start;
        // What the library keeps of its drawing times: the pictures' callbacks size
        // their work by them.
        r.lastDrawTime = end;
        r.lastRedrawTime = took;
        r.averageRedrawTime = r.averageRedrawTime === undefined ? took : r.averageRedrawTime / 2 + took / 2;
        r.redrawCount = (r.redrawCount ?? 0) + 1;
        r.redrawTotalTime = (r.redrawTotalTime ?? 0) + took;
      } else {
        idle++;
        for (const cb of r.beforeRenderCallbacks) cb.fn(false, now);
      }
      r.skipFrame = false;
      if (r.requestedFrame && !r.cy.batching()) askFrame();
      else if (idle < IDLE_TURNS) askTurn();
    };
    const askFrame = () => {
      if (frameAsked || r.destroyed) return;
      frameAsked = true;
      requestAnimationFrame((now) => {
        frameAsked = false;
        turn(now);
      });
    };
    const askTurn = () => {
      if (turnAsked || frameAsked || r.destroyed) return;
      turnAsked = true;
      setTimeout(
        () => {
          turnAsked = false;
          if (!frameAsked) turn(performance.now());
        },
        r.cy.batching() ? HELD_TURN_MS : TURN_MS,
      );
    };
    r.wakeRenderLoop = () => {
      idle = 0;
      if (r.requestedFrame && !r.cy.batching()) askFrame();
      else askTurn();
    };
    r.wakeRenderLoop();
  };

  proto.redraw = function (options) {
    redraw.call(this, options);
    this.wakeRenderLoop?.();
  };
}

/**
 * Has the canvas library's renderer (`cytoscape`, the library) work out its order of
 * drawing by keys (see zSortedElements), for every canvas. Its own is kept as
 * `libraryZSortedEles`, for a test that the two orders are the same.
 */
export function keyedDrawingOrder(cytoscape) {
  const proto = cytoscape('renderer', 'canvas')?.prototype;
  if (!proto?.getCachedZSortedEles || !proto.updateCachedGrabbedEles || proto.libraryZSortedEles) return;
  proto.libraryZSortedEles = proto.getCachedZSortedEles;
  proto.getCachedZSortedEles = zSortedElements;
}

/**
 * The library's order of drawing, of every element: by compound depth (its
 * `z-compound-depth`), then edges under nodes (unless `z-index-compare` is manual), then
 * `z-index`, then the order the elements were added in. The library sorts with a
 * comparison that works each of these out anew, walking an element's parents, at every
 * one of the sort's comparisons: a highlight that raises some edges (their z-index) had
 * it sort a graph of 1,400 elements again in 135 ms of one drawing. Here each element's
 * four keys are worked out once; the order is the same, as the last key tells any two
 * elements apart.
 */
function zSortedElements(forceRecalc) {
  if (!forceRecalc && this.cachedZSortedEles) return this.cachedZSortedEles;
  const compound = this.cy.hasCompoundNodes();
  const keyed = this.cy
    .mutableElements()
    .toArray()
    .map((ele) => {
      const depthStyle = ele.pstyle('z-compound-depth').value;
      const depth = depthStyle === 'auto' ? (compound ? ele.zDepth() : 0) : depthStyle === 'bottom' ? -1 : depthStyle === 'top' ? Number.MAX_SAFE_INTEGER : 0;
      const kind = ele.pstyle('z-index-compare').value === 'auto' && ele.isNode() ? 1 : 0;
      return { ele, depth, kind, z: ele.pstyle('z-index').value, added: ele.poolIndex() };
    });
  keyed.sort((a, b) => a.depth - b.depth || a.kind - b.kind || a.z - b.z || a.added - b.added);
  const eles = keyed.map((k) => k.ele);
  eles.interactive = eles.filter((ele) => ele.interactive());
  this.cachedZSortedEles = eles;
  this.updateCachedGrabbedEles();
  return eles;
}

/**
 * The finest dash pattern drawn as dashes, in pixels on the screen (one dash and one gap).
 * A finer one cannot be told from a line whose ink is as much lighter as the dashes leave
 * out, which is how it is drawn: the browser still draws every dash, a fraction of a
 * pixel each, and a view of a whole large graph holds hundreds of thousands of them.
 */
const FINEST_DASHES = 2;

/**
 * Has the canvas library's renderer (`cytoscape`, the library) stroke a dashed or dotted
 * edge drawn along straight pieces (the routes the layout gives) one piece at a time,
 * each piece's dashes going on where the last one's ended, or, where the dashes are
 * finer than FINEST_DASHES, as a lighter solid line. The browser draws the dashes of a
 * lone straight line quickly, and of anything else slowly: stroked as one path of
 * several pieces, the 485 dashed edges of a Kotlin HTTP client's tangle cost the browser
 * 150 to 250 ms in every frame that drew them, one piece at a time 5 ms; the 1,091 of a
 * message broker's tangle, seen whole, 350 ms. The only change to be seen is at a bend,
 * where a dash that goes round it ends square on each side instead of being joined. The
 * library's own is kept as `libraryDrawEdgePath`, for a test that both draw the same.
 */
export function straightDashes(cytoscape) {
  const proto = cytoscape('renderer', 'canvas')?.prototype;
  if (!proto?.drawEdgePath || proto.libraryDrawEdgePath) return;
  const library = proto.drawEdgePath;
  proto.libraryDrawEdgePath = library;
  proto.drawEdgePath = function (edge, context, pts, type) {
    const rs = edge._private.rscratch;
    const straight = rs.edgeType === 'straight' || (rs.edgeType === 'segments' && !rs.isRound);
    if ((type !== 'dashed' && type !== 'dotted') || !straight || rs.badLine || pts.length < 4 || !context.setLineDash) {
      return library.call(this, edge, context, pts, type);
    }
    // The library's patterns: the edge's own when dashed, one on and one off when dotted.
    const pattern = type === 'dotted' ? [1, 1] : edge.pstyle('line-dash-pattern').pfValue;
    const period = pattern.reduce((sum, length) => sum + length, 0);
    const { a, b } = context.getTransform();
    if (period * Math.hypot(a, b) < FINEST_DASHES) {
      const ink = pattern.reduce((sum, length, i) => (i % 2 ? sum : sum + length), 0);
      const alpha = context.globalAlpha;
      context.globalAlpha = (alpha * ink) / period;
      context.setLineDash([]);
      context.beginPath();
      context.moveTo(pts[0], pts[1]);
      for (let i = 2; i + 1 < pts.length; i += 2) context.lineTo(pts[i], pts[i + 1]);
      context.stroke();
      context.globalAlpha = alpha;
      return;
    }
    let offset = type === 'dotted' ? 0 : edge.pstyle('line-dash-offset').pfValue;
    context.setLineDash(pattern);
    for (let i = 0; i + 3 < pts.length; i += 2) {
      context.lineDashOffset = offset;
      context.beginPath();
      context.moveTo(pts[i], pts[i + 1]);
      context.lineTo(pts[i + 2], pts[i + 3]);
      context.stroke();
      offset += Math.hypot(pts[i + 2] - pts[i], pts[i + 3] - pts[i + 1]);
      if (period > 0) offset %= period;
    }
    context.setLineDash([]);
  };
}

/**
 * The largest picture, in pixels, the canvas library may make of a whole graph to draw
 * it from while the view moves (its layered pictures). The library allows 16 million
 * (4000 by 4000): making one that large held the page for a third of a second in one
 * task, most of it in allocating the picture. Above this the graph is drawn block by
 * block and edge by edge, as the library does anyway while the view moves.
 */
const LAYER_PIXELS = 4_000_000;

/**
 * Bounds the pictures the canvas library makes of canvas `cy`'s whole graph (see
 * LAYER_PIXELS), and has it make even the first of them a little at a time, as it
 * makes every later one, not all in the canvas's first drawing.
 */
export function boundLayerPictures(cy) {
  const layers = cy.renderer()?.data?.lyrTxrCache;
  if (!layers?.getLayers) return;
  layers.firstGet = false;
  const getLayers = layers.getLayers;
  layers.getLayers = function (eles, pxRatio, lvl) {
    // The library's level of detail for the zoom (as its getLayers works it out): the
    // picture's scale is two to its power.
    const level = lvl ?? Math.max(Math.ceil(Math.log2(cy.zoom() * pxRatio)), -4);
    const scale = 2 ** level;
    let x1 = Infinity;
    let y1 = Infinity;
    let x2 = -Infinity;
    let y2 = -Infinity;
    for (let i = 0; i < eles.length; i++) {
      const bb = eles[i].boundingBox();
      if (bb.x1 < x1) x1 = bb.x1;
      if (bb.y1 < y1) y1 = bb.y1;
      if (bb.x2 > x2) x2 = bb.x2;
      if (bb.y2 > y2) y2 = bb.y2;
    }
    if (eles.length && (x2 - x1) * scale * (y2 - y1) * scale > LAYER_PIXELS) return null;
    return getLayers.call(this, eles, pxRatio, lvl);
  };
}

/**
 * Has the canvas library forget an edge's style alone, and at once, when a property of
 * the edge changes (`cy`, one of its canvases; the change holds for all). The library
 * forgets the style of the element that changed, its descendants and ancestors, and
 * the edges of all of those: on a graph of boxes, it gathers them into four new
 * collections for every property of every element restyled. An edge has no descendants,
 * ancestors or edges of its own, so the four hold the edge alone, yet restyling the
 * 1,600 edges of a large tangle's view, as placing them along their routes does, spent
 * half its time gathering them. The library's own is kept as
 * `libraryDirtyStyleCache`, for a test that both forget the same.
 */
export function edgeStyleCaches(cy) {
  const proto = Object.getPrototypeOf(cy.collection());
  if (!proto?.dirtyStyleCache || proto.libraryDirtyStyleCache) return;
  const library = proto.dirtyStyleCache;
  proto.libraryDirtyStyleCache = library;
  proto.dirtyStyleCache = function () {
    if (this.length === 1 && this[0].isEdge()) {
      this[0]._private.styleCache = null;
      return this;
    }
    return library.call(this);
  };
}

/** The most style values a canvas keeps parsed (see exactStyleValues); past it, it starts afresh. */
export const KEPT_STYLE_VALUES = 50_000;

/**
 * Has the canvas library keep each style value it parses by the value's whole text
 * (`cy`, one of its canvases; the change holds for all). The library kept them by a
 * 32-bit hash of the property's name and the value's text, and took whatever it held
 * under that hash for the value: two texts of one hash were read as the first. Every
 * route an edge is placed along is new numbers, a few values an edge, so a reader who
 * lays out large views again and again gives it hundreds of thousands of values; from
 * about a hundred thousand, two of one hash become likely, and an edge was then drawn
 * along another's bends, or given a property of another name. Nor did it ever forget
 * one. A canvas now keeps at most KEPT_STYLE_VALUES; past that it parses afresh. The
 * library's own parse is kept as `libraryParse`.
 */
export function exactStyleValues(cy) {
  const proto = Object.getPrototypeOf(cy.style());
  if (!proto?.parse || !proto.parseImplWarn || proto.libraryParse) return;
  proto.libraryParse = proto.parse;
  proto.parse = function (name, value, propIsBypass, propIsFlat) {
    // As the library: a function's value is parsed each time.
    if (typeof value === 'function') return this.parseImplWarn(name, value, propIsBypass, propIsFlat);
    const flat = propIsFlat === 'mapping' || propIsFlat === true || propIsFlat === false || propIsFlat == null ? '' : propIsFlat;
    const key = `${name}\u0000${value}\u0000${propIsBypass ? 't' : 'f'}\u0000${flat}`;
    const kept = (this.qmParsed ??= new Map());
    let parsed = kept.get(key);
    // An invalid value (null) is parsed, and warned of, again, as the library does.
    if (!parsed) {
      parsed = this.parseImplWarn(name, value, propIsBypass, propIsFlat);
      if (kept.size >= KEPT_STYLE_VALUES) kept.clear();
      kept.set(key, parsed);
    }
    // A bypass or a mapped value is changed later on its element: each gets its own copy.
    if (parsed && (propIsBypass || propIsFlat === 'mapping')) {
      const own = { ...parsed };
      if (Array.isArray(own.value)) own.value = own.value.slice();
      else if (own.value?.constructor === Object) own.value = { ...own.value };
      return own;
    }
    return parsed;
  };
}
