<?php
namespace A {
    use B\C;
}
namespace {
    use D;
}
