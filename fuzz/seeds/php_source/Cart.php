<?php
declare(strict_types=1);

namespace Shop\Cart;

use Shop\Model\{Product, Price as P};
use function Shop\Util\helper;
use const Shop\Util\LIMIT;
use Psr\Log\LoggerInterface;

final class Cart
{
    use TraitA;
    public function add(Product $p): void {}
}
